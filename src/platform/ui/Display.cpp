/*
 * Reads the display environment variables and settles on X, Wayland or another Qt platform, giving
 * either a problem or a description. X wins when both are available and QT_QPA_PLATFORM is empty.
 * Nothing here needs a running application object.
 */
#include "Display.h"

#include <QDir>
#include <QLibraryInfo>

#ifdef BRISOLT_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace plat {

namespace {

// The toolkit's own platform plugin for Wayland, when it is installed.
bool haveWaylandPlugin() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

} // namespace

DisplayChoice chooseDisplay() {
    DisplayChoice d;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QString x11 = qEnvironmentVariable("DISPLAY");
    const QString waylandName = qEnvironmentVariable("WAYLAND_DISPLAY");
    const bool wayland = !waylandName.isEmpty() && haveWaylandPlugin();
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        // With DISPLAY empty, Wayland stands in only if QT_QPA_PLATFORM is empty too; an explicit
        // "xcb" without DISPLAY is a problem even when Wayland is usable.
        if (x11.isEmpty() && !(platform.isEmpty() && wayland)) {
            d.problem = QStringLiteral("no display (DISPLAY is not set)");
            return d;
        }
        d.onlyWayland = x11.isEmpty();
    } else if (platform.startsWith("wayland")) {
        if (!wayland) {
            d.problem = QStringLiteral("no Wayland display or no Wayland support installed");
            return d;
        }
    } else {
        d.description = QStringLiteral("Qt platform %1 (no screen: the window opens unseen)")
                            .arg(QString::fromLocal8Bit(platform));
        return d;
    }
    // When QT_QPA_PLATFORM itself names Wayland, onlyWayland stays false, since Qt already follows
    // that variable.
    if (d.onlyWayland || platform.startsWith("wayland")) {
        d.description = QStringLiteral("Wayland display %1").arg(waylandName);
        return d;
    }
#ifdef BRISOLT_HAVE_XCB
    // A null name makes xcb read DISPLAY itself. A failed connection still comes back as an
    // object, so it is disconnected either way.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool reached = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    if (!reached) {
        d.problem = QStringLiteral("cannot connect to the display %1").arg(x11);
        return d;
    }
#endif
    d.description = QStringLiteral("X display %1").arg(x11);
    return d;
}

} // namespace plat
