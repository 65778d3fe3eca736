// The message interface: the scripted stand-in the window tests answer through, and the
// real Qt boxes driven with real key events on the offscreen platform.
#include "platform/ui/ScriptedMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using plat::Messages;
using plat::QtMessages;
using plat::ScriptedMessages;
using Kind = plat::Messages::Kind;

namespace {

// Runs fn on the next message box that becomes modal, from inside its own loop. Records
// whether it ran, so a box that never appeared fails the test instead of hanging it.
class OnNextBox {
public:
    // Must be constructed before the call that opens the box, since that call blocks. The box's
    // own event loop then keeps the timer firing every 10 ms, so fn runs while the caller is still
    // waiting inside exec.
    explicit OnNextBox(std::function<void(QMessageBox*)> fn) : fn_(std::move(fn)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast gives null while nothing is modal or when the modal widget is some other
            // dialog; the tick then ends and the next one looks again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Stopped before fn_ runs: fn_ may close the box or process events, and another tick
            // would call it a second time. One object therefore handles one box.
            timer_.stop();
            ran = true;
            fn_(box);
        });
        timer_.start();
    }
    // Set just before fn_ is called, so it tells that a box was found, not that fn_'s checks
    // passed.
    bool ran = false;

private:
    std::function<void(QMessageBox*)> fn_;
    QTimer timer_;
};

// Delivered synchronously and straight to w, so no keyboard focus is needed. The press alone is
// enough because QDialog and QMessageBox act on Enter and Escape in their key press handler.
void pressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// Used just for the failure message of the one-button check, to show which buttons were there
// instead.
QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) out << b->text();
    return out;
}

} // namespace

TEST(ScriptedMessages, RecordsKindTextAndTitleOfEveryMessageInOrder) {
    ScriptedMessages m;
    // One answer for four messages: had plain, error or warning taken it, confirm would find the
    // queue empty and the EXPECT_TRUE on it would fail.
    m.answers = {true};
    QList<Kind> seen;
    m.onMessage = [&](Kind k, const QString&) { seen << k; };

    m.plain(nullptr, QStringLiteral("權限不足...!"));
    m.error(nullptr, QStringLiteral("boom"));
    m.warning(nullptr, QStringLiteral("代號重複"));
    EXPECT_TRUE(m.confirm(nullptr, QStringLiteral("是否覆蓋?")));

    // ASSERT, not EXPECT, because the loop below indexes shown[0] to shown[3].
    ASSERT_EQ(m.shown.size(), 4);
    const QList<Kind> kinds = {Kind::Plain, Kind::Error, Kind::Warning, Kind::Confirm};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.shown[i].kind, kinds[i]) << i;
        EXPECT_EQ(m.shown[i].title, Messages::title(kinds[i])) << i;
        EXPECT_FALSE(m.shown[i].title.isEmpty()) << i;
    }
    // The hook is called once per message and in the same order as the records, for confirm as
    // well as for the boxes that ask nothing.
    EXPECT_EQ(seen, kinds);
    EXPECT_EQ(m.texts(), (QStringList{"權限不足...!", "boom", "代號重複", "是否覆蓋?"}));
    // The guard adds the full stop, not the box.
    EXPECT_EQ(m.shown[1].text, QStringLiteral("boom"));
    m.clear();
    EXPECT_TRUE(m.shown.isEmpty());
}

TEST(ScriptedMessages, AnswersQuestionsFromTheQueueInOrder) {
    ScriptedMessages m;
    m.answers = {true, false, true};
    EXPECT_TRUE(m.confirm(nullptr, "1"));
    EXPECT_FALSE(m.confirm(nullptr, "2"));
    EXPECT_TRUE(m.confirm(nullptr, "3"));
    // Each confirm takes exactly one answer: three questions use up the three queued, and none of
    // them counts as unanswered.
    EXPECT_TRUE(m.answers.isEmpty());
    EXPECT_TRUE(m.unanswered.isEmpty());
}

TEST(ScriptedMessages, AnAnswerQueuedWhileTheQuestionIsShownIsTaken) {
    ScriptedMessages m;
    // This holds only if confirm calls onMessage before it looks at the queue. For "yes please"
    // the hook appends true and confirm takes it; for "no thanks" it appends false, which is a
    // given answer and not a missing one.
    m.onMessage = [&](Kind k, const QString& text) {
        if (k == Kind::Confirm) m.answers << (text == QStringLiteral("yes please"));
    };
    EXPECT_TRUE(m.confirm(nullptr, "yes please"));
    EXPECT_FALSE(m.confirm(nullptr, "no thanks"));
    EXPECT_TRUE(m.unanswered.isEmpty());
}

TEST(ScriptedMessages, AQuestionWithoutAnswerIsReportedAndAnsweredNo) {
    ScriptedMessages m;
    QStringList reports;
    // With this hook set, a question that finds the queue empty is reported here, kept in
    // unanswered and answered false, so the test carries on. The question is still recorded in
    // shown like an answered one.
    m.onUnanswered = [&](const QString& r) { reports << r; };
    EXPECT_FALSE(m.confirm(nullptr, QStringLiteral("刪除?")));
    ASSERT_EQ(reports.size(), 1);
    // Checked with contains, as the report may hold wording around the question; the entry in
    // unanswered is the bare question.
    EXPECT_TRUE(reports[0].contains(QStringLiteral("刪除?")));
    EXPECT_EQ(m.unanswered, QStringList{QStringLiteral("刪除?")});
    ASSERT_EQ(m.shown.size(), 1);
    EXPECT_EQ(m.shown[0].kind, Kind::Confirm);
}

TEST(ScriptedMessagesDeathTest, AQuestionWithoutAnswerAndWithoutHookAbortsLoudly) {
    // The threadsafe style starts the test binary afresh for the child process instead of carrying
    // on from a bare fork, which matters in a Qt process that may already run threads. The pattern
    // given to EXPECT_DEATH is matched against what the child writes to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ScriptedMessages m;
            m.confirm(nullptr, QStringLiteral("unexpected question"));
        },
        "no answer queued");
}

TEST(ScriptedMessages, DialogsGoThroughTheCallbackAndAreRejectedByDefault) {
    ScriptedMessages m;
    QDialog d;
    d.setObjectName(QStringLiteral("FormTopItem"));
    // Without onDialog the result is Rejected, and the call returns at once because no loop is
    // run.
    EXPECT_EQ(m.execDialog(&d), int(QDialog::Rejected));
    QDialog* got = nullptr;
    m.onDialog = [&](QDialog* dlg) {
        got = dlg;
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(m.execDialog(&d), int(QDialog::Accepted));
    EXPECT_EQ(got, &d);
    // The objectName is recorded on both calls, with and without a callback, so a test can tell
    // which dialogs were asked for even when it never handles them.
    EXPECT_EQ(m.dialogs, (QStringList{"FormTopItem", "FormTopItem"}));
    EXPECT_FALSE(d.isVisible());
}

TEST(Messages, InstanceShowsThroughTheInstalledOneAndNullRestoresTheRealBoxes) {
    // Relies on every earlier test in the process having put the real boxes back.
    EXPECT_NE(dynamic_cast<QtMessages*>(&Messages::target()), nullptr);
    ScriptedMessages m;
    Messages::setInstance(&m);
    EXPECT_EQ(&Messages::target(), &m);
    Messages::instance().plain(nullptr, "x");
    EXPECT_EQ(m.texts(), QStringList{"x"});
    // m lives on this test's stack, so it has to be uninstalled before the scope ends, or target()
    // would refer to a destroyed object.
    Messages::setInstance(nullptr);
    EXPECT_NE(dynamic_cast<QtMessages*>(&Messages::target()), nullptr);
}

// ---- the real boxes ----

TEST(QtMessages, ConfirmIsSkinnedYesNoWithYesDefaultAndNoOnEscape) {
    // A case answers either by key or by click: with click null the key is sent to the box,
    // otherwise key is 0 and unused.
    struct Case { const char* name; int key; const char* click; bool expected; };
    const Case cases[] = {
        {"Enter takes the default Yes", Qt::Key_Return, nullptr, true},
        {"Escape answers No", Qt::Key_Escape, nullptr, false},
        {"click on No", 0, "No", false},
        {"click on Yes", 0, "Yes", true},
    };
    QtMessages real;
    QWidget owner;
    owner.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda holds c by reference, which is fine because it runs inside the confirm call
        // of the same iteration.
        OnNextBox drive([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("覆蓋此分類?"));
            EXPECT_EQ(box->windowTitle(), Messages::title(Kind::Confirm));
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            // The default button is what Enter presses and the escape button is what Escape
            // presses, so these two lines explain the results the two key cases expect.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
            EXPECT_FALSE(box->styleSheet().isEmpty());
            for (QAbstractButton* b : box->buttons())
                EXPECT_EQ(b->property("skinElement").toString(), QStringLiteral("button"));
            // qt_msgbox_label is the object name Qt itself gives the text label of a QMessageBox.
            // ASSERT leaves the lambda before the pointer is used.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->property("skinElement").toString(), QStringLiteral("stdlabel"));
            if (c.click) {
                box->button(QString(c.click) == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                pressKey(box, c.key);
            }
        });
        // Blocks in the box's loop until the driver above has answered, then returns that answer
        // as a bool.
        EXPECT_EQ(real.confirm(&owner, QStringLiteral("覆蓋此分類?")), c.expected);
        EXPECT_TRUE(drive.ran);
    }
}

TEST(QtMessages, PlainErrorAndWarningBoxesHaveTheirIconOneOkAndTheTextAsGiven) {
    // show wraps the member call, so that one loop can drive all three methods with the same owner
    // and text.
    struct Case {
        const char* name;
        std::function<void(QtMessages&, QWidget*, const QString&)> show;
        QMessageBox::Icon icon;
        Kind kind;
        bool skinned;
    };
    const Case cases[] = {
        {"plain", [](QtMessages& m, QWidget* p, const QString& t) { m.plain(p, t); }, QMessageBox::NoIcon,
         Kind::Plain, false},
        {"error", [](QtMessages& m, QWidget* p, const QString& t) { m.error(p, t); }, QMessageBox::Critical,
         Kind::Error, false},
        {"warning", [](QtMessages& m, QWidget* p, const QString& t) { m.warning(p, t); }, QMessageBox::Warning,
         Kind::Warning, true},
    };
    QtMessages real;
    QWidget owner;
    owner.show();
    // Of the three, only the warning box is skinned: it carries a style sheet and its OK button
    // has a skinElement property, while plain and error have neither.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnNextBox drive([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("權限不足...!"));
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->windowTitle(), Messages::title(c.kind));
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            // standardButtons() leaves out buttons added with a custom text or role, so the count
            // is checked as well.
            EXPECT_EQ(box->buttons().size(), 1) << buttonTexts(box).join(',').toStdString();
            EXPECT_EQ(box->parentWidget(), &owner);
            EXPECT_EQ(!box->styleSheet().isEmpty(), c.skinned);
            EXPECT_EQ(box->button(QMessageBox::Ok)->property("skinElement").isValid(), c.skinned);
            // QMessageBox takes its only button as the escape button, so Escape closes an OK-only
            // box.
            pressKey(box, Qt::Key_Escape);
        });
        c.show(real, &owner, QStringLiteral("權限不足...!"));
        EXPECT_TRUE(drive.ran);
    }
}

TEST(QtMessages, ExecDialogShowsTheDialogModallyAndReturnsItsResult) {
    QtMessages real;
    QDialog d;
    bool wasModal = false;
    // Queued now, but fires only once execDialog runs its event loop, when the dialog is already
    // up.
    QTimer::singleShot(0, &d, [&] {
        wasModal = QApplication::activeModalWidget() == &d;
        // 7 is neither Rejected (0) nor Accepted (1), so the check below shows that the dialog's
        // own result code is passed on unchanged.
        d.done(7);
    });
    EXPECT_EQ(real.execDialog(&d), 7);
    EXPECT_TRUE(wasModal);
    // A null dialog counts as rejected and opens nothing.
    EXPECT_EQ(real.execDialog(nullptr), int(QDialog::Rejected));
}
