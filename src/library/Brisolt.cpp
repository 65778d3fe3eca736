// The library's one export. Everything else is hidden (visibility and --exclude-libs).
// The public header's declaration is the one hosts compile against; a definition that
// differed from it would not compile.
#include "Brisolt.h"
#include "ShowForm.h"

#include "platform/core/Log.h"
#include "platform/ui/Display.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The host may be a plain C program without a toolkit of its own: the library then makes
// the application object once and keeps it for the life of the process. Where the toolkit
// would abort the host (no display it can reach, no widget application), the call says so
// on stderr and returns 0 instead.
bool ensureApplication() {
    auto refuse = [](const QString& why) {
        std::fprintf(stderr, "ShowForm: %s; the window cannot be shown.\n", qPrintable(why));
        plat::logEvent(plat::LogEvent::Setup, QStringLiteral("ShowForm: %1; the window cannot be shown").arg(why));
        return false;
    };
    if (QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
        return refuse(QStringLiteral("the host's application object is not a widget application"));
    }
    const plat::DisplayChoice display = plat::chooseDisplay();
    if (!display.problem.isEmpty()) return refuse(display.problem);
    static int argc = 1;
    static char name[] = "Brisolt";
    static char opt[] = "-platform";
    static char way[] = "wayland";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    if (display.onlyWayland) {
        argv[1] = opt;
        argv[2] = way;
        argc = 3;
    }
    new QApplication(argc, argv);
    return true;
}

} // namespace

extern "C" BRISOLT_EXPORT int32_t ShowForm(void) {
    try {
        if (!ensureApplication()) return 0;
        return app::RunShowForm();
    } catch (...) {
        return 0;
    }
}
