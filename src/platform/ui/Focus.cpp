#include "Focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace plat {

namespace {

bool canTakeTabFocus(QWidget* w) {
    QWidget* target = w;
    while (target->focusProxy()) target = target->focusProxy();
    return target->isEnabled() && (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

QWidget* deepestProxy(QWidget* w) {
    QWidget* p = w->focusProxy();
    while (p && p->focusProxy()) p = p->focusProxy();
    return p;
}

} // namespace

void focusNextControl(QWidget* window, bool forward) {
    if (!window) return;
    window = window->window();
    QWidget* start = window->focusWidget();
    if (!start || start->window() != window) start = window;

    // One pass round the whole focus chain from the current control: forward takes the
    // first candidate, backward the last one before coming back round, which is the
    // previous control in tab order (and wraps at both ends).
    QWidget* found = nullptr;
    for (QWidget* test = start->nextInFocusChain(); test && test != start; test = test->nextInFocusChain()) {
        if (test->window() != window) continue;
        if (!test->isVisibleTo(window) || !test->isEnabled() || !canTakeTabFocus(test)) continue;
        // A compound control (an editable drop-down and its edit) is one stop, not two.
        QWidget* proxy = deepestProxy(test);
        if (proxy && (proxy == start || (forward ? proxy->isAncestorOf(test) : test->isAncestorOf(proxy))))
            continue;
        found = test;
        if (forward) break;
    }
    if (found) found->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void postTabKey(QWidget* target) {
    QPointer<QWidget> fallback(target);
    // Like a key typed on the keyboard: it goes to whatever has the focus once the current
    // key handling is over.
    QMetaObject::invokeMethod(
        qApp,
        [fallback] {
            QWidget* to = QApplication::focusWidget();
            if (!to) to = fallback.data();
            if (!to) return;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QCoreApplication::sendEvent(to, &press);
        },
        Qt::QueuedConnection);
}

} // namespace plat
