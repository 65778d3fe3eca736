#pragma once
// Whether a widget application can be made in this process without the toolkit aborting
// it: ShowForm asks before it makes its own, and the installation check reports the answer.
#include <QString>

namespace plat {

struct DisplayChoice {
    QString problem;           // empty when a display can be reached
    QString description;       // what will show the window, e.g. "X display :0"
    bool onlyWayland = false;  // no X display but Wayland: start the toolkit on Wayland
};

// From QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY; an X display is connected to once.
DisplayChoice chooseDisplay();

} // namespace plat
