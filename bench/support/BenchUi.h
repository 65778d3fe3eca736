#pragma once
// Typing into a widget as a person does, for the window benchmarks.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace benchui {

inline void sendKey(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

} // namespace benchui
