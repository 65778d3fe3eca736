// The library's one export. Everything else is hidden (visibility and --exclude-libs).
#include "Shared.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef BRISOLT_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// The host may be a plain C program without a toolkit of its own: the library then makes
// the application object once and keeps it for the life of the process.
bool ensureApplication() {
    if (QApplication::instance()) return true;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool needsDisplay = platform.isEmpty() || platform.startsWith("xcb");
    if (needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("ShowForm: no display (DISPLAY is not set); the window cannot be shown.\n", stderr);
        return false;
    }
#ifdef BRISOLT_HAVE_XCB
    if (needsDisplay && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool reached = c && !xcb_connection_has_error(c);
        if (c) xcb_disconnect(c);
        if (!reached) {
            std::fprintf(stderr, "ShowForm: cannot connect to the display %s; the window cannot be shown.\n",
                         qgetenv("DISPLAY").constData());
            return false;
        }
    }
#endif
    static int argc = 1;
    static char name[] = "Brisolt";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t ShowForm(void) {
    try {
        if (!ensureApplication()) return 0;
        return RunShowForm();
    } catch (...) {
        return 0;
    }
}
