// The composition root: the one place that creates the windows and hands each what it
// needs, and the home of the library's shared state.
#include "ShowForm.h"

#include "SharedState.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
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
        std::unique_ptr<TFormItemTree> main;
        // A connection that cannot be opened ends the call here: the error box, no window.
        if (!plat::guarded(nullptr, [&] { main = std::make_unique<TFormItemTree>(Shared, plat::hostFolder()); }))
            return 0;
        // The dialogs look categories up on the main window's connection, and go before it;
        // owned by it, they take its skin instead of a copy of their own.
        TFormTopItem top(*main->SQLConnection1, Shared, main.get());
        TFormHiItem hi(*main->SQLConnection1, Shared, main.get());
        main->useCategoryDialogs(top, hi);
        const int result = main->exec();
        return result == QDialog::Accepted ? -1 : 0;
    } catch (const plat::PlatformError& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(e.text()));
    } catch (const std::exception& e) {
        plat::Messages::instance().error(nullptr, plat::errorBoxText(QString::fromLocal8Bit(e.what())));
    } catch (...) {
    }
    return 0;
}
