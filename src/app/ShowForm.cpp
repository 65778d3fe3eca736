// The library's entry: the home of its shared state, and of the session each call opens.
#include "ShowForm.h"

#include "Session.h"
#include "SharedState.h"
#include "itemtree/ItemTree.h"
#include "platform/core/Errors.h"
#include "platform/sql/EngineFolders.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Skin.h"

#include <QScopeGuard>
#include <memory>

namespace app {

int RunShowForm() {
    // The shared state is one for the library: a call made while another runs (from a
    // handler of the host's) would change it and the connection under the running one.
    static bool running = false;
    if (running) return 0;
    running = true;
    const auto done = qScopeGuard([] { running = false; });
    try {
        // Here, on the host's thread, before the window starts its connect on another one.
        plat::useEngineFolders();
        plat::Skin::installFonts();
        const plat::BusyCursor busy;
        // One for the library, never reset: a second call starts with what the first one left.
        static SharedState shared;
        std::unique_ptr<Session> session;
        // A connection that cannot be opened ends the call here: the error box, no window.
        if (!plat::guarded(nullptr, [&] { session = std::make_unique<Session>(shared, plat::hostFolder()); }))
            return 0;
        const int result = session->window().exec();
        return result == QDialog::Accepted ? -1 : 0;
    } catch (const plat::PlatformError& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(e.text()));
    } catch (const std::exception& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
    }
    return 0;
}

} // namespace app
