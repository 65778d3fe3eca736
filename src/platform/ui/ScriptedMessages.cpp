/*
 * Message calls return at once with no box on screen: each goes through record() into `shown`, and
 * confirm() then takes its reply from the front of `answers`. execDialog() notes the dialog's
 * object name and leaves the result to onDialog.
 */
#include "ScriptedMessages.h"

#include <QDialog>

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

void record(ScriptedMessages& s, Messages::Kind kind, const QString& text) {
    s.shown.append({kind, text, Messages::title(kind)});
    // The entry is in `shown` before the callback runs, and confirm() looks at `answers` only
    // afterwards, so a callback can still queue the reply to the question it is given.
    if (s.onMessage) s.onMessage(kind, text);
}

} // namespace

void ScriptedMessages::plain(QWidget*, const QString& text) { record(*this, Kind::Plain, text); }

void ScriptedMessages::error(QWidget*, const QString& text) { record(*this, Kind::Error, text); }

void ScriptedMessages::warning(QWidget*, const QString& text) { record(*this, Kind::Warning, text); }

bool ScriptedMessages::confirm(QWidget*, const QString& text) {
    record(*this, Kind::Confirm, text);
    if (!answers.isEmpty()) return answers.takeFirst();
    unanswered.append(text);
    const QString report = QStringLiteral("ScriptedMessages: question with no answer queued: \"%1\"").arg(text);
    if (onUnanswered) {
        onUnanswered(report);
    } else {
        // A guessed answer would let a wrong test pass.
        std::fprintf(stderr, "%s\n", report.toUtf8().constData());
        std::fflush(stderr);
        std::abort();
    }
    // Reached only when onUnanswered is set and returns, since abort() does not come back.
    return false;
}

int ScriptedMessages::execDialog(QDialog* dialog) {
    if (!dialog) return QDialog::Rejected;
    dialogs.append(dialog->objectName());
    return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
}

QStringList ScriptedMessages::texts() const {
    QStringList out;
    for (const Shown& s : shown) out.append(s.text);
    return out;
}

} // namespace plat
