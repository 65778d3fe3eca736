/*
 * Shows message boxes and dialogs through one replaceable object. A call on instance() reaches a
 * logging wrapper, which writes plain, error and warning texts to the log and then forwards to
 * target(): the object given to setInstance(), or else the real Qt boxes. That choice is made anew
 * at each call, so a replacement takes effect from the next box on.
 */
#include "Messages.h"

#include "Skin.h"
#include "platform/core/Log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>


namespace plat {

namespace {

// Not owned: nothing here deletes it, so the installed object must stay alive until another one or
// null is set.
Messages* installed = nullptr;

// Every box passes here on its way to the installed boxes or the real ones, so that what a
// user was shown stays in the log after the box was closed.
class LoggedMessages final : public Messages {
public:
    void plain(QWidget* parent, const QString& text) override {
        // Logged before forwarding, because the real box's exec() returns only once the user has
        // closed it.
        logEvent(LogEvent::Shown, QStringLiteral("message box: ") + text);
        target().plain(parent, text);
    }
    void error(QWidget* parent, const QString& text) override {
        logEvent(LogEvent::Shown, QStringLiteral("error box: ") + text);
        target().error(parent, text);
    }
    bool confirm(QWidget* parent, const QString& text) override { return target().confirm(parent, text); }
    void warning(QWidget* parent, const QString& text) override {
        logEvent(LogEvent::Shown, QStringLiteral("warning box: ") + text);
        target().warning(parent, text);
    }
    int execDialog(QDialog* dialog) override { return target().execDialog(dialog); }
};

QWidget* ownerFor(QWidget* parent) {
    if (parent) return parent->window();
    // Without a parent, an active modal widget comes first, so that the box opens over the dialog
    // that blocks the other windows. With no active window either, the result is null and the box
    // has no owner.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    return QApplication::activeWindow();
}

// The skinned message dialog: the skin's look on the box, "button" on its buttons and
// "stdlabel" on its text.
void skinBox(QMessageBox& box) {
    Skin::setElement(&box, QStringLiteral("message"));
    // The box must already have its buttons here; one added later would get no element.
    for (QAbstractButton* b : box.buttons()) Skin::setElement(b, QStringLiteral("button"));
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        Skin::setElement(label, QStringLiteral("stdlabel"));
    box.setStyleSheet(Skin::styleSheet());
}

} // namespace

Messages& Messages::instance() {
    static LoggedMessages logged;
    return logged;
}

Messages& Messages::target() {
    static QtMessages real;
    return installed ? *installed : real;
}

// Null brings back the real boxes. The wrapper from instance() must not be passed: its target()
// would then be itself, and a call would recurse without end.
void Messages::setInstance(Messages* m) { installed = m; }

QString Messages::title(Kind kind) {
    switch (kind) {
    case Kind::Plain: return QStringLiteral("訊息");
    case Kind::Error: return QStringLiteral("錯誤");
    case Kind::Confirm: return QStringLiteral("確認");
    case Kind::Warning: return QStringLiteral("警告");
    }
    return {};
}

// ---- the real boxes ----

void QtMessages::plain(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title(Kind::Plain), text, QMessageBox::Ok, ownerFor(parent));
    box.setTextFormat(Qt::PlainText);   // data in a text (a name, an error) is never markup
    box.setObjectName(QStringLiteral("PlainMessage"));
    box.exec();
}

void QtMessages::error(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title(Kind::Error), text, QMessageBox::Ok, ownerFor(parent));
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("ErrorMessage"));
    box.exec();
}

bool QtMessages::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, title(Kind::Confirm), text,
                    QMessageBox::Yes | QMessageBox::No, ownerFor(parent));
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("bsSkinMessage1"));
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the box counts as No, so the result is true only when Yes was chosen.
    box.setEscapeButton(QMessageBox::No);
    skinBox(box);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void QtMessages::warning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title(Kind::Warning), text, QMessageBox::Ok, ownerFor(parent));
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("bsSkinMessage1"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    skinBox(box);
    box.exec();
}

// A null dialog counts as cancelled.
int QtMessages::execDialog(QDialog* dialog) { return dialog ? dialog->exec() : QDialog::Rejected; }

} // namespace plat
