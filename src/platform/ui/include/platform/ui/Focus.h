#pragma once
#include <QWidget>

namespace plat {

// Moves the focus to the next (or previous) control in the window's whole tab order,
// skipping hidden, disabled and non-tab-stop controls, wrapping around at the ends.
void focusNextControl(QWidget* window, bool forward);
// Posts one Tab key press to the focused widget, so it arrives after the current key
// handling (Enter-to-Tab in the grid).
void postTabKey(QWidget* target);

// The codes a key-down handler compares with for Enter and Escape: the window system's own
// key codes, as the handlers were written for them.
inline constexpr int KeyCodeEnter = 13;
inline constexpr int KeyCodeEscape = 27;
// A toolkit key as a key-down handler is given it: Enter and Escape by those codes, any other
// key by its toolkit code.
inline int keyDownCode(int qtKey) {
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return KeyCodeEnter;
    if (qtKey == Qt::Key_Escape) return KeyCodeEscape;
    return qtKey;
}

} // namespace plat
