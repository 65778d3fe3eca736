// The one handler guard: what it swallows, what it shows and how.
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ScriptedMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

using Kind = plat::Messages::Kind;

namespace {

// Installs a recording message sink for the length of one test, so whatever the guard would show
// can be read back from msgs instead of opening a box.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { plat::Messages::setInstance(&msgs); }
    // The global pointer is reset while msgs is still alive; the fixture's members are destroyed
    // only after TearDown, so no dangling instance is left for later tests.
    void TearDown() override { plat::Messages::setInstance(nullptr); }
    plat::ScriptedMessages msgs;
};

} // namespace

// Pins a comparison by character code, not a check for punctuation: '/' is 0x2F, above '.' at
// 0x2E, so "a/" gains a stop, while '-' at 0x2D does not. The emoji ends in a UTF-16 surrogate,
// far above 0x2E, so it gains one too. Empty text stays empty.
TEST(ErrorBoxText, AppendsAFullStopOnlyWhenTheLastCharacterSortsAboveIt) {
    struct Case { QString in, out; };
    const Case cases[] = {
        {"", ""},
        {"Key violation", "Key violation."},
        {"Already ends.", "Already ends."},
        {"權限不足...!", "權限不足...!"},          // '!' sorts below '.'
        {"資料錯誤", "資料錯誤."},
        {"a-", "a-"},                             // '-' is just below '.'
        {"a/", "a/."},                            // '/' is just above it
        {"list,", "list,"},
        {"trailing space ", "trailing space "},
        {"line\n", "line\n"},
        {"0", "0."},
        {"closed dataset)", "closed dataset)"},   // ')' sorts below '.'
        {"emoji 😀", "emoji 😀."},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::errorBoxText(c.in), c.out) << c.in.toStdString();
}

TEST_F(GuardTest, AHandlerThatEndsNormallyShowsNothing) {
    int runs = 0;
    EXPECT_TRUE(plat::guarded(nullptr, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(msgs.shown.isEmpty());
}

TEST_F(GuardTest, AbortIsSilentAndEndsTheHandler) {
    bool after = false;
    EXPECT_FALSE(plat::guarded(nullptr, [&] {
        throw plat::Abort();
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_TRUE(msgs.shown.isEmpty());
}

TEST_F(GuardTest, EveryOtherErrorIsShownInTheErrorBoxWithTheFullStopRule) {
    struct Case { const char* name; std::function<void()> thrower; QString shown; };
    // The full stop goes on the finished text, after any introduction: the runtime_error message
    // comes last and gains the stop, whereas the fixed text for the thrown int already ends in one
    // and stays unchanged. The database error's numeric codes do not appear in the box.
    const Case cases[] = {
        {"platform error", [] { throw plat::PlatformError("CDS_PDITEM: Cannot perform this operation on a closed dataset"); },
         "CDS_PDITEM: Cannot perform this operation on a closed dataset."},
        {"database error",
         [] { throw plat::DatabaseError("violation of PRIMARY or UNIQUE KEY", -803, 335544665,
                                        plat::DatabaseError::Kind::DuplicateKey); },
         "violation of PRIMARY or UNIQUE KEY."},
        {"text already ending in a full stop", [] { throw plat::PlatformError("檔案不存在."); }, "檔案不存在."},
        {"standard exception", [] { throw std::runtime_error("Cannot open file Power.dat"); },
         "發生未預期的錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: Cannot open file Power.dat."},
        {"something that is no exception", [] { throw 42; },
         "發生未預期的錯誤, 這次的動作沒有完成. 請將這個情形告知系統管理員."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one recorder, so without clearing, the size check would fail from the
        // second case on.
        msgs.clear();
        EXPECT_FALSE(plat::guarded(nullptr, c.thrower));
        // ASSERT rather than EXPECT, because the next lines index shown[0], which must not happen
        // on an empty list.
        ASSERT_EQ(msgs.shown.size(), 1);
        EXPECT_EQ(msgs.shown[0].kind, Kind::Error);
        EXPECT_EQ(msgs.shown[0].text, c.shown);
    }
}

// The inner guard reports failure by returning false, not by rethrowing, so the outer handler runs
// on and its own guard returns true with nothing more to show.
TEST_F(GuardTest, AnInnerGuardEndsOnlyItsOwnHandler) {
    bool outerFinished = false;
    EXPECT_TRUE(plat::guarded(nullptr, [&] {
        EXPECT_FALSE(plat::guarded(nullptr, [] { throw plat::PlatformError("inner"); }));
        outerFinished = true;
    }));
    EXPECT_TRUE(outerFinished);
    EXPECT_EQ(msgs.texts(), QStringList{"inner."});
}

TEST_F(GuardTest, AnErrorWhileShowingTheErrorDoesNotEscape) {
    msgs.onMessage = [](Kind, const QString&) { throw std::runtime_error("box failed"); };
    // The nested macros check two things: no exception leaves guarded, and it still returns false
    // when the display itself throws.
    EXPECT_NO_THROW(EXPECT_FALSE(plat::guarded(nullptr, [] { throw plat::PlatformError("first"); })));
}

TEST_F(GuardTest, GuardWrapsASignalHandlerWithItsArguments) {
    QPushButton button;
    button.setCheckable(true);
    QList<bool> got;
    QObject::connect(&button, &QPushButton::toggled, plat::guard(&button, [&](bool checked) {
        // Recorded before the throw, so got proves the argument arrived in both calls, including
        // the one that fails.
        got << checked;
        if (checked) throw plat::PlatformError("toggled on");
    }));
    button.click();   // on: throws inside the slot; the guard shows it
    button.click();   // off: runs to its end
    EXPECT_EQ(got, (QList<bool>{true, false}));
    EXPECT_EQ(msgs.texts(), QStringList{"toggled on."});
}

TEST(GuardRealBox, TheErrorBoxHasTheStopIconOkAndTheTextWithItsFullStop) {
    // With no instance installed, the guard opens a real QMessageBox.
    plat::Messages::setInstance(nullptr);
    QWidget owner;
    owner.show();
    QString text;
    // Starting from NoIcon and empty text makes the checks below fail if no box ever appears.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet at this tick; the timer simply tries again 10 ms later.
        if (!box) return;
        poll.stop();
        // Everything is copied out before the click, since the click closes the box and it may not
        // outlive that.
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    // Must start before guarded, which blocks in the modal box's own event loop; the timer fires
    // inside that loop, and its click on Ok lets guarded return.
    poll.start();
    EXPECT_FALSE(plat::guarded(&owner, [] { throw plat::PlatformError("Field 'ITEM_ID' must have a value"); }));
    EXPECT_EQ(text, QStringLiteral("Field 'ITEM_ID' must have a value."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}
