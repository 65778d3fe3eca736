#pragma once
#include "Messages.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace plat {

// For tests: records every message and answers confirmations from a queue, and lets a
// test act inside a modal dialog through a callback. A question with no answer queued is
// a fault of the test: it is recorded in `unanswered`, reported through onUnanswered
// (default: print and abort the process) and answered No.
class ScriptedMessages : public Messages {
public:
    struct Shown { Kind kind; QString text; QString title = {}; };
    QList<Shown> shown;
    QList<bool> answers;                                  // consumed by confirm()
    std::function<int(QDialog*)> onDialog;                // default: reject
    std::function<void(Kind, const QString&)> onMessage;  // called for every message, before confirm() takes its answer
    std::function<void(const QString&)> onUnanswered;     // e.g. [](auto& t) { ADD_FAILURE() << t.toStdString(); }
    QStringList unanswered;                               // questions that found no answer
    QStringList dialogs;                                  // objectName of every dialog passed to execDialog()

    void plain(QWidget*, const QString& text) override;
    void error(QWidget*, const QString& text) override;
    bool confirm(QWidget*, const QString& text) override;
    void warning(QWidget*, const QString& text) override;
    int execDialog(QDialog* dialog) override;
    QStringList texts() const;
    void clear() { shown.clear(); }
};

} // namespace plat
