// The library's one export. Everything else is hidden (visibility and --exclude-libs).
#include "SharedState.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef BRISOLT_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// The toolkit's own platform plugin for Wayland, when it is installed.
bool haveWaylandPlugin() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

bool refuse(const char* why) {
    std::fprintf(stderr, "ShowForm: %s; the window cannot be shown.\n", why);
    return false;
}

// The host may be a plain C program without a toolkit of its own: the library then makes
// the application object once and keeps it for the life of the process. Where the toolkit
// would abort the host (no display it can reach, no widget application), the call says so
// on stderr and returns 0 instead.
bool ensureApplication() {
    if (QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
        return refuse("the host's application object is not a widget application");
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && haveWaylandPlugin();
    bool onlyWayland = false;
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        if (!x11 && !(platform.isEmpty() && wayland)) return refuse("no display (DISPLAY is not set)");
        onlyWayland = !x11;
    } else if (platform.startsWith("wayland") && !wayland) {
        return refuse("no Wayland display or no Wayland support installed");
    }
#ifdef BRISOLT_HAVE_XCB
    if ((platform.isEmpty() || platform.startsWith("xcb")) && x11) {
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
    static char opt[] = "-platform";
    static char way[] = "wayland";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    if (onlyWayland) {
        argv[1] = opt;
        argv[2] = way;
        argc = 3;
    }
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
