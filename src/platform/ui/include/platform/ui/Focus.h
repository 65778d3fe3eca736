#pragma once
#include <QWidget>

namespace plat {

// Moves the focus to the next (or previous) control in the window's whole tab order,
// skipping hidden, disabled and non-tab-stop controls, wrapping around at the ends.
void focusNextControl(QWidget* window, bool forward);
// Posts one Tab key press to the focused widget, so it arrives after the current key
// handling (Enter-to-Tab in the grid).
void postTabKey(QWidget* target);

} // namespace plat
