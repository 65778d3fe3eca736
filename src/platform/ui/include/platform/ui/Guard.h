#pragma once
// The one guard every event handler runs through: Abort is ignored, any other error is
// shown in the error box (stop icon, OK, a full stop appended when the text's last
// character sorts above '.'). Returns false when the handler did not run to its end.
#include <QString>
#include <functional>

class QWidget;

namespace plat {

QString errorBoxText(const QString& text);   // the full-stop rule
bool guarded(QWidget* parent, const std::function<void()>& handler);
// Runs fn; on Abort or error rethrows nothing and returns false, but shows the error first.
// Convenience for lambdas connected to Qt signals.
template <class F>
auto guard(QWidget* parent, F fn) {
    return [parent, fn](auto&&... args) { guarded(parent, [&] { fn(args...); }); };
}

} // namespace plat
