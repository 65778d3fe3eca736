// The major and mid category dialogs and the tree's pop-up commands that save and delete.
#include "AppTexts.h"
#include "SharedState.h"
#include "WindowFixture.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/SkinForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace {

// These texts are compared whole with what the message log recorded, so they have to match the
// program's wording to the last dot.
const QString Overwrite = QStringLiteral("該筆資料已存在,是否異動. now?");
const QString HasSub = QStringLiteral("該類已存有子類,請勿任意刪除..!");
const QString NoRight = QStringLiteral("權限不足...!");

// QApplication::focusWidget() answers only for the active window, so showing alone would leave
// key() without a target. The final processEvents() lets the show and activation take effect
// before a test types.
void showActive(QDialog* d) {
    d->show();
    QApplication::setActiveWindow(d);
    d->activateWindow();
    QApplication::processEvents();
}

QWidget* focused() { return QApplication::focusWidget(); }

// A key typed on the keyboard goes to whatever has the focus.
void key(int k, const QString& text = {}) {
    QWidget* to = focused();
    // A fatal assertion leaves only this function: the failure is recorded, but type() and the
    // calling test carry on.
    ASSERT_NE(to, nullptr);
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    // The focus is asked for again because the press may have moved it or hidden the dialog. The
    // release then goes to the new holder, as from a real keyboard, or nowhere if there is none.
    if (QWidget* now = focused()) {
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(now, &release);
    }
    QApplication::processEvents();
}
void enter() { key(Qt::Key_Return, QStringLiteral("\r")); }
void escape() { key(Qt::Key_Escape, QStringLiteral("\x1b")); }
void type(const QString& text) {
    // Key code 0 with a text is enough for a line edit to insert the character, and no handler
    // waiting for Return or Escape is set off by it. Each character goes to whatever has the focus
    // at that moment, replacing a selection if there is one.
    for (const QChar c : text) key(0, QString(c));
}

// A real mouse click: the press takes the focus (the code edit's exit runs), the release clicks.
void clickButton(QPushButton* b) {
    // Press and release share the centre point, because a button counts a click only when the
    // release still falls inside it.
    const QPoint at = b->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &release);
    QApplication::processEvents();
}

// A command opens its modal dialog inside trigger(), so each test first arms what is to happen
// there with inDialog() or confirmWith(), queues the answers to questions, and only then triggers
// the action. Afterwards it checks the stored rows, the rebuilt tree, the shared results and the
// message log.
class CategoriesTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A question for which the test queued no answer fails the test with the question's text,
        // so an unexpected message can't pass unnoticed.
        msgs.onUnanswered = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
    }

    // A fresh window, database and message log for the next case of a table.
    void restart() {
        // The order matters: TearDown() closes the SetUp() that already ran, and the message log
        // is replaced before the new SetUp(), which installs onUnanswered in it. Replacing the log
        // afterwards would wipe that handler. The framework's own TearDown() at the end then pairs
        // with the last SetUp() here.
        TearDown();
        msgs = plat::ScriptedMessages{};
        SetUp();
    }

    TCategoryDialog* top() const { return FormTopItem; }
    TCategoryDialog* hi() const { return FormHiItem; }

    // Acts inside the next modal dialog; the dialog is shown and active meanwhile.
    void inDialog(std::function<void(TCategoryDialog*)> act) {
        // The act is copied into the handler because it runs later, inside trigger(), when this
        // function has long returned. Locals that a test's act captures by reference are still
        // alive then, as the trigger comes from the same test body.
        msgs.onDialog = [act](QDialog* d) {
            showActive(d);
            // The cast is unchecked, so inDialog() may be used only for commands that open one of
            // the two category dialogs.
            act(static_cast<TCategoryDialog*>(d));
            // Hiding is repeated for acts that press no button; after a save or cancel the dialog
            // is hidden already and this changes nothing.
            d->hide();
            QApplication::processEvents();
            // The result is Rejected even when the act has saved, yet confirmed saves are stored.
            // The commands therefore can't be going by the dialog's result code; what was entered
            // reaches them through the shared Edit... values.
            return int(QDialog::Rejected);
        };
    }

    // Types a code and a name and saves, in the order a user does.
    void confirmWith(const QString& code, const QString& name) {
        // This only arms the handler; nothing is typed until the test triggers the command. Code
        // and name are captured by value to last until then.
        inDialog([code, name](TCategoryDialog* d) {
            d->bsSkinEdit1()->setFocus();
            type(code);
            enter();   // leaves the code: look-up
            // The look-up has just filled the name, from the stored row or with nothing, so the
            // name has to come after the code. Selecting everything makes the typed text replace
            // the stored name instead of being added to it.
            d->bsSkinEdit2()->selectAll();
            type(name);
            clickButton(d->bsSkinButton1());
        });
    }

    QStringList row(const QString& sql, const QString& id) const {
        const plat::ResultSet r = db->query(sql, {id});
        // A missing row gives an empty list, so isEmpty() means "not stored", and value(n) on it
        // gives an empty text instead of failing.
        if (r.rows.isEmpty()) return {};
        QStringList out;
        // All values are compared as text, so a sort order of 99 is expected as "99".
        for (const QVariant& v : r.rows.first()) out << plat::valueToText(v);
        return out;
    }
    // TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID, CHG_DATE
    QStringList topRow(const QString& id) const {
        // With SELECT * the positions follow the table's column order: value(1) is the name, and a
        // changed table layout would shift every expected list.
        return row(QStringLiteral("SELECT * FROM PROD_TOPITEM WHERE TOP_ITEMID = ?"), id);
    }
    // PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID, CHG_DATE
    QStringList hiRow(const QString& id) const {
        return row(QStringLiteral("SELECT * FROM PROD_HIITEM WHERE PD_GRPID = ?"), id);
    }
    int count(const char* table) const {
        // A table name can't be bound as a parameter, so it is put into the text. COUNT(*) gives
        // one row even for an empty table, which makes rows[0][0] valid.
        return int(db->query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).rows[0][0].toLongLong());
    }
    QList<plat::Messages::Kind> kinds() const {
        QList<plat::Messages::Kind> out;
        for (const auto& s : msgs.shown) out << s.kind;
        return out;
    }
    void chooseDepartment(int index) {
        w->ComboBox3()->setCurrentIndex(index);
        // setCurrentIndex() doesn't emit activated(), which Qt keeps for a choice made by the
        // user. It is emitted by hand so that the window reacts as to a real choice; tests that
        // call setCurrentIndex() alone only move the box.
        emit w->ComboBox3()->activated(index);
        QApplication::processEvents();
    }
    // Top-level nodes are the major categories now shown: 3 for the whole sample, 1 when only
    // department D2 is chosen. The tests use that difference to tell whether the tree was rebuilt.
    int roots() const { return w->bsSkinTreeView1()->topLevelItemCount(); }
};

// ---- the major category command ----

TEST_F(CategoriesTest, NewMajorCategoryGetsTheDropDownsDepartment99AndToday) {
    seedSample();
    openWindow();
    chooseDepartment(1);   // D2: the tree shows B1 only
    ASSERT_EQ(roots(), 1);
    // Filled inside the dialog and checked after trigger(), which returns only when the dialog is
    // done.
    QString context, nameAfterLookup, flagAfterLookup, sortAfterLookup;
    inDialog([&](TCategoryDialog* d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("FormTopItem"));
        context = d->bsSkinStdLabel()->text();
        EXPECT_EQ(focused(), d->bsSkinEdit1());
        type(QStringLiteral("C1"));
        // C1 is not stored yet, so leaving the code fills in the defaults: no name, flag Y and
        // sort order 99.
        enter();
        EXPECT_EQ(focused(), d->bsSkinEdit2());
        nameAfterLookup = d->bsSkinEdit2()->text();
        flagAfterLookup = d->bsSkinEdit3()->text();
        sortAfterLookup = d->bsSkinEdit4()->text();
        type(QStringLiteral("新類"));
        clickButton(d->bsSkinButton1());
        // Checked inside the act, before inDialog() hides the dialog itself, so it is the save
        // button that closed it.
        EXPECT_FALSE(d->isVisible());
    });
    action("Insert1")->trigger();
    EXPECT_EQ(context, QStringLiteral("商品部門：D2,百貨部"));
    EXPECT_EQ(nameAfterLookup, QString());
    EXPECT_EQ(flagAfterLookup, QStringLiteral("Y"));
    EXPECT_EQ(sortAfterLookup, QStringLiteral("99"));
    // D2 comes from the drop-down, Y and 99 from the look-up's defaults; only the code and the
    // name were typed.
    EXPECT_EQ(topRow(QStringLiteral("C1")),
              (QStringList{"C1", "新類", "Y", "99", "D2", TodayText()}));
    EXPECT_EQ(roots(), 4) << "the rebuild shows every department";
    EXPECT_NE(node(QStringLiteral("C1")), nullptr);
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(CategoriesTest, OverwriteOfAMajorCategoryAsksAndKeepsItsDepartment) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // The first pass also replaces the database the fixture has just set up, so both answers
        // start from the same untouched sample.
        restart();
        seedSample();
        openWindow();
        w->ComboBox3()->setCurrentIndex(1);   // D2 shown; A1 belongs to D1
        const QStringList before = topRow(QStringLiteral("A1"));
        confirmWith(QStringLiteral("A1"), QStringLiteral("茶類"));
        msgs.answers = {yes};
        action("Insert1")->trigger();
        // The question comes once whichever way it is answered.
        EXPECT_EQ(msgs.texts(), QStringList{Overwrite});
        if (yes) {
            // The name and the date change. Flag Y and sort order 1 come back through the look-up
            // of the stored row, and the department stays D1 although the drop-down stands on D2.
            EXPECT_EQ(topRow(QStringLiteral("A1")), (QStringList{"A1", "茶類", "Y", "1", "D1", TodayText()}));
            EXPECT_EQ(node(QStringLiteral("A1"))->text(0), QStringLiteral("A1,茶類"));
        } else {
            // The whole row is compared, so a No may not even touch the change date.
            EXPECT_EQ(topRow(QStringLiteral("A1")), before);
        }
    }
}

TEST_F(CategoriesTest, CancelAfterAnEarlierConfirmedDialogSavesNothing) {
    seedSample();
    openWindow();
    // The first round leaves C1 behind as a confirmed result, which the second, cancelled round
    // must not store again or take for its own.
    confirmWith(QStringLiteral("C1"), QStringLiteral("一"));
    action("Insert1")->trigger();
    ASSERT_EQ(topRow(QStringLiteral("C1")).value(1), QStringLiteral("一"));

    chooseDepartment(1);
    inDialog([](TCategoryDialog* d) {
        EXPECT_EQ(d->bsSkinEdit1()->text(), QString()) << "the command empties the edits";
        type(QStringLiteral("C2"));
        enter();
        type(QStringLiteral("二"));
        clickButton(d->bsSkinButton2());
        EXPECT_FALSE(d->isVisible());
    });
    action("Insert1")->trigger();
    EXPECT_TRUE(topRow(QStringLiteral("C2")).isEmpty());
    // The Cancel button leaves earlier results as they are, so it is the command that has to empty
    // this one; otherwise C1 would still stand here.
    EXPECT_EQ(shared.EditItemId, QString());
    // The three of the sample and C1.
    EXPECT_EQ(count("PROD_TOPITEM"), 4);
    EXPECT_EQ(roots(), 4) << "rebuilt all the same";
}

TEST_F(CategoriesTest, ConfirmedEmptyCodeSavesNothing) {
    seedSample();
    openWindow();
    inDialog([](TCategoryDialog* d) { clickButton(d->bsSkinButton1()); });
    action("Insert1")->trigger();
    EXPECT_EQ(count("PROD_TOPITEM"), 3);
    EXPECT_EQ(shared.EditItemId, QString());
    // The sort order reads 99 while the code is empty, so the empty code alone has to keep the
    // command from storing a row.
    EXPECT_EQ(shared.EditSortOrd, QStringLiteral("99"));
    EXPECT_TRUE(msgs.shown.isEmpty());
}

// A save that fails is reported; before, the user was told nothing and the category was missing.
TEST_F(CategoriesTest, FailedInsertIsShownAndTheTreeStillRebuilt) {
    seedSample();
    openWindow();
    // Narrowing the tree to D2 leaves one root, so the three roots at the end can only come from a
    // rebuild.
    chooseDepartment(1);
    // The é is not a character of plain Big5, the encoding the columns' widths are counted in, and
    // this makes the insert fail.
    confirmWith(QStringLiteral("C1"), QStringLiteral("café"));
    action("Insert1")->trigger();
    EXPECT_TRUE(topRow(QStringLiteral("C1")).isEmpty());
    // Exactly one message, the error: C1 is a new code, so no overwrite question comes before it.
    ASSERT_EQ(kinds(), QList<plat::Messages::Kind>{plat::Messages::Kind::Error});
    EXPECT_EQ(roots(), 3) << "rebuilt after the error";
}

// A new category's texts are cut to their columns' widths as the record set cuts an
// overwrite's: in Big5 bytes, on a character boundary, without a message. Before, the
// insert showed the database's "string right truncation".
TEST_F(CategoriesTest, OverLongTextsAreCutAlikeOnInsertAndOverwrite) {
    // 19 characters, 38 bytes in Big5. The expected cut keeps 10 characters, or 20 bytes.
    const QString longName = QStringLiteral("這是一個名稱太長而放不進欄位的大類名稱");
    const QString cutName = QStringLiteral("這是一個名稱太長而放");
    struct Case {
        const char* what;
        bool mid;
        QString code;
        bool overwrite;
        // Left empty when the code fits. The over-long ones have 12 characters and keep 10:
        // C123456789XY becomes C123456789.
        QString storedCode;   // when the code itself is cut
    };
    const Case cases[] = {
        {"new major category", false, "C1", false, {}},
        {"major category overwritten", false, "A1", true, {}},
        {"new mid category", true, "A203", false, {}},
        {"mid category overwritten", true, "A201", true, {}},
        {"new major category with an over-long code", false, "C123456789XY", false, "C123456789"},
        {"new mid category with an over-long code", true, "A2034567890Z", false, "A203456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        seedSample();
        openWindow();
        // A mid category needs a selected major category to go under, here A2.
        if (c.mid) clickNode(QStringLiteral("A2"));
        confirmWith(c.code, longName);
        // Queued in every case but used only when a stored code is overwritten. For a new code the
        // log has to stay empty, so a cut text brings no message of any kind.
        msgs.answers = {true};
        (c.mid ? action("Update1") : action("Insert1"))->trigger();
        EXPECT_EQ(kinds(), c.overwrite ? QList<plat::Messages::Kind>{plat::Messages::Kind::Confirm}
                                       : QList<plat::Messages::Kind>{})
            << msgs.texts().join(QLatin1Char('|')).toStdString();
        // Row and node are looked for under the code as stored, so the tree must show the cut code
        // and not the typed one.
        const QString code = c.storedCode.isEmpty() ? c.code : c.storedCode;
        const QStringList stored = c.mid ? hiRow(code) : topRow(code);
        EXPECT_EQ(stored.value(1), cutName);
        EXPECT_NE(node(code), nullptr);
    }
}

// The tree reads a code up to its first comma: a code holding one would orphan its
// subcategories and could not be deleted, so it is refused at save.
TEST_F(CategoriesTest, ACodeHoldingACommaIsRefusedAndNothingIsStored) {
    const QString commaText = QStringLiteral("分類代號不可含有逗號(,)..!");
    seedSample();
    openWindow();
    confirmWith(QStringLiteral("X,1"), QStringLiteral("逗號"));
    action("Insert1")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{commaText});
    EXPECT_EQ(kinds(), QList<plat::Messages::Kind>{plat::Messages::Kind::Warning});
    EXPECT_EQ(count("PROD_TOPITEM"), 3);

    // Empties the record of the first refusal, so that the next comparison sees only the mid
    // category's message.
    msgs.clear();
    clickNode(QStringLiteral("A2"));
    confirmWith(QStringLiteral("A2,9"), QStringLiteral("逗號"));
    action("Update1")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{commaText});
    EXPECT_EQ(count("PROD_HIITEM"), 3);
    EXPECT_EQ(roots(), 3) << "rebuilt all the same";
}

TEST_F(CategoriesTest, RefusedOverwriteIsShownNotReportedAsSaved) {
    seedSample();
    openWindow();
    confirmWith(QStringLiteral("A1"), QStringLiteral("我的"));
    msgs.answers = {true};
    // Another workstation changes the row while the question is open.
    msgs.onMessage = [this](plat::Messages::Kind kind, const QString&) {
        // The handler sees every message, the later error too. The check ties the foreign change
        // to the question, after the dialog's look-up and before the save.
        if (kind == plat::Messages::Kind::Confirm)
            db->exec(QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = ? WHERE TOP_ITEMID = ?"),
                     {QStringLiteral("別人"), QStringLiteral("A1")});
    };
    action("Insert1")->trigger();
    // The other workstation's name wins: the confirmed save must notice that the row is no longer
    // the one it asked about.
    EXPECT_EQ(topRow(QStringLiteral("A1")).value(1), QStringLiteral("別人"));
    EXPECT_EQ(kinds(), (QList<plat::Messages::Kind>{plat::Messages::Kind::Confirm, plat::Messages::Kind::Error}));
    // The rebuild after the error reads the table again and so shows the foreign name.
    EXPECT_EQ(node(QStringLiteral("A1"))->text(0), QStringLiteral("A1,別人"));
}

// ---- the mid category command ----

TEST_F(CategoriesTest, MidCategoryAtLevelZeroIsCreatedOrMovedUnderTheClickedMajor) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A2"));
    QString context;
    inDialog([&](TCategoryDialog* d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("FormHiItem"));
        context = d->bsSkinStdLabel()->text();
        type(QStringLiteral("A101"));   // belongs to A1
        enter();
        EXPECT_EQ(d->bsSkinEdit2()->text(), QStringLiteral("茶飲"));
        // The name is not typed: the look-up brought it from the stored row, so this save changes
        // only the parent and the date.
        clickButton(d->bsSkinButton1());
    });
    msgs.answers = {true};
    action("Update1")->trigger();
    EXPECT_EQ(context, QStringLiteral("大分類：A2,零食"));
    EXPECT_EQ(hiRow(QStringLiteral("A101")), (QStringList{"A101", "茶飲", "Y", "1", "A2", TodayText()}));
    EXPECT_EQ(node(QStringLiteral("A101"))->parent(), node(QStringLiteral("A2")));

    // A2 is not clicked again. It has to remain the selected major category through the rebuild
    // that followed the first save. A203 is new, so no answer is queued.
    confirmWith(QStringLiteral("A203"), QStringLiteral("糖果"));
    action("Update1")->trigger();
    EXPECT_EQ(hiRow(QStringLiteral("A203")), (QStringList{"A203", "糖果", "Y", "99", "A2", TodayText()}));
}

// Another workstation deleted the major category this window still has selected: a mid
// category saved under it, new or moved there, is refused and nothing is stored. Before, it
// was stored under a major category no tree reaches any more.
TEST_F(CategoriesTest, AMidCategoryUnderAMajorCategoryDeletedElsewhereIsRefused) {
    const QString gone = QStringLiteral("所屬大類已被其他工作站刪除.");
    seedSample();
    // Inserted before the window opens so that the tree loads it and it can be clicked. It has no
    // mid categories, so deleting it later leaves none behind.
    db->exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                            "VALUES ('C1', ?, 'Y', 1, 'D1')"), {QStringLiteral("空類")});
    openWindow();
    clickNode(QStringLiteral("C1"));
    // Goes straight to the database, so the window's tree and selection still hold C1.
    db->exec(QStringLiteral("DELETE FROM PROD_TOPITEM WHERE TOP_ITEMID = 'C1'"));

    confirmWith(QStringLiteral("C101"), QStringLiteral("新中類"));
    action("Update1")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{gone});
    EXPECT_TRUE(hiRow(QStringLiteral("C101")).isEmpty());

    msgs.clear();
    confirmWith(QStringLiteral("A201"), QStringLiteral("移過去"));
    msgs.answers = {true};
    action("Update1")->trigger();
    // For a stored code the question comes first and the refusal after the Yes, so the missing
    // parent is found at the save itself.
    EXPECT_EQ(msgs.texts(), (QStringList{Overwrite, gone}));
    // The old date shows that the row was not written at all, not even with its former parent.
    EXPECT_EQ(hiRow(QStringLiteral("A201")), (QStringList{"A201", "餅乾", "Y", "1", "A2", "2024/01/02"}));
    EXPECT_EQ(count("PROD_HIITEM"), 3);
}

// At level 1 the major category is the clicked mid category's own parent: before, the major
// clicked last (another branch) was taken and a confirmed overwrite moved the category there.
TEST_F(CategoriesTest, MidCategoryAtLevelOneStaysUnderItsOwnParent) {
    seedSample();
    openWindow();
    // Two clicks in different branches make the two candidates differ: the major category clicked
    // last is A2, while the parent of A101 is A1.
    clickNode(QStringLiteral("A2"));
    clickNode(QStringLiteral("A101"));   // child of A1
    // Without this state the test would prove nothing, as both ways would lead to A1.
    ASSERT_EQ(shared.SelTopItemId, QStringLiteral("A2"));
    // The start value differs from the expected empty text, so a dialog that never opened can't
    // pass for one with an empty context line.
    QString context = QStringLiteral("unset"), code;
    inDialog([&](TCategoryDialog* d) {
        context = d->bsSkinStdLabel()->text();
        code = d->bsSkinEdit1()->text();
        // The code is already filled in, and the focus is put there so that the click on the
        // button leaves the edit and sets off the look-up.
        d->bsSkinEdit1()->setFocus();
        clickButton(d->bsSkinButton1());   // the look-up runs before the save acts
    });
    msgs.answers = {true};
    action("Update1")->trigger();
    EXPECT_EQ(context, QString());
    EXPECT_EQ(code, QStringLiteral("A101"));
    // Nobody typed this name; it got here from the look-up that ran between the button's press and
    // its release.
    EXPECT_EQ(shared.EditItemName, QStringLiteral("茶飲"));
    EXPECT_EQ(hiRow(QStringLiteral("A101")).value(4), QStringLiteral("A1"));
    EXPECT_EQ(hiRow(QStringLiteral("A101")).value(1), QStringLiteral("茶飲"));
}

// A major category whose code is the empty text is a parent like any other.
TEST_F(CategoriesTest, MidCategoryUnderAnEmptyMajorCodeStaysThere) {
    seedSample();
    db->exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                            "VALUES ('', ?, 'Y', 1, 'D1')"), {QStringLiteral("無代號")});
    db->exec(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                            "VALUES ('E01', ?, 'Y', 1, '')"), {QStringLiteral("空父")});
    // The minor category is needed: a mid category without one opens the dialog with an empty
    // code, and the save would then store nothing.
    db->exec(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES ('E001', ?, 'E01')"),
             {QStringLiteral("小類")});
    openWindow();
    // Makes A2 the major category clicked last, so a parent code taken for missing merely because
    // it is empty would show up as A2.
    clickNode(QStringLiteral("A2"));
    clickNode(QStringLiteral("E01"));
    inDialog([&](TCategoryDialog* d) {
        d->bsSkinEdit1()->setFocus();
        clickButton(d->bsSkinButton1());
    });
    msgs.answers = {true};
    action("Update1")->trigger();
    // In Qt a null QString equals an empty one, so this matches the stored empty code.
    EXPECT_EQ(hiRow(QStringLiteral("E01")).value(4), QString());
}

TEST_F(CategoriesTest, MidCategoryWithoutMinorCategoriesOpensWithAnEmptyCode) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A2"));
    clickNode(QStringLiteral("A201"));
    QString code = QStringLiteral("unset");
    // Only reads the code and presses no button, so the command ends without a save.
    inDialog([&](TCategoryDialog* d) { code = d->bsSkinEdit1()->text(); });
    action("Update1")->trigger();
    EXPECT_EQ(code, QString());
    EXPECT_EQ(count("PROD_HIITEM"), 3);
}

TEST_F(CategoriesTest, MidCategoryCommandWithoutAClickedMajorDoesNothing) {
    seedSample();
    openWindow();
    // Only a mid category is clicked, and the change to D2 then leaves B1 alone in the tree, so no
    // major category has been clicked when the command runs.
    clickNode(QStringLiteral("A101"));
    w->ComboBox3()->setCurrentIndex(1);
    chooseDepartment(1);
    action("Update1")->trigger();
    EXPECT_TRUE(msgs.dialogs.isEmpty());
    EXPECT_TRUE(msgs.shown.isEmpty());
    // A rebuild would bring back all three.
    EXPECT_EQ(roots(), 1) << "no rebuild";
}

// ---- rights ----

TEST_F(CategoriesTest, MissingRightsRefuseTheCommands) {
    struct Case { int insert, edit, del; const char* command; };
    // Each row lacks exactly one right: Insert1 and Update1 both need insert and edit together, N4
    // needs delete.
    for (const Case c : {Case{1, 0, 1, "Insert1"}, Case{0, 1, 1, "Insert1"}, Case{1, 0, 1, "Update1"},
                         Case{0, 1, 1, "Update1"}, Case{1, 1, 0, "N4"}}) {
        SCOPED_TRACE(std::string(c.command) + " insert=" + std::to_string(c.insert) + " edit=" +
                     std::to_string(c.edit) + " delete=" + std::to_string(c.del));
        restart();
        seedSample();
        writeRights(1, c.insert, c.edit, c.del);
        openWindow();
        // With B1 the delete would otherwise go through, so its refusal can't be the one for
        // existing subcategories.
        clickNode(QStringLiteral("B1"));   // a major category without mid categories
        msgs.clear();
        // Leaves one root, so that a rebuild would be seen as three.
        chooseDepartment(1);
        action(c.command)->trigger();
        EXPECT_EQ(msgs.texts(), QStringList{NoRight});
        EXPECT_TRUE(msgs.dialogs.isEmpty());
        EXPECT_EQ(count("PROD_TOPITEM"), 3);
        EXPECT_EQ(roots(), 1) << "no rebuild";
    }
}

// ---- deleting ----

TEST_F(CategoriesTest, DeleteRefusesCategoriesWithSubcategories) {
    // One code for each level: A1 has mid categories, A101 has minor ones.
    for (const char* code : {"A1", "A101"}) {
        SCOPED_TRACE(code);
        restart();
        seedSample();
        openWindow();
        clickNode(QString::fromLatin1(code));
        // Taken before the command. A rebuild would make new items, so finding the same pointer
        // still selected shows that the tree was left alone.
        QTreeWidgetItem* clicked = node(QString::fromLatin1(code));
        action("N4")->trigger();
        EXPECT_EQ(msgs.texts(), QStringList{HasSub});
        EXPECT_EQ(kinds(), QList<plat::Messages::Kind>{plat::Messages::Kind::Warning});
        EXPECT_EQ(count("PROD_TOPITEM"), 3);
        EXPECT_EQ(count("PROD_HIITEM"), 3);
        EXPECT_EQ(w->bsSkinTreeView1()->selectedItems().value(0), clicked) << "no rebuild";
    }
}

TEST_F(CategoriesTest, EmptyMidCategoryIsDeletedAtOnceAndNoLongerSelected) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("A201"));
    action("N4")->trigger();
    EXPECT_TRUE(msgs.shown.isEmpty()) << "no question";
    EXPECT_TRUE(hiRow(QStringLiteral("A201")).isEmpty());
    EXPECT_EQ(node(QStringLiteral("A201")), nullptr);
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
    EXPECT_EQ(shared.SelGrpId, QString());
    EXPECT_FALSE(w->bsSkinDBGrid1()->isEnabled());

    // A second delete finds nothing named and deletes nothing.
    action("N4")->trigger();
    EXPECT_TRUE(msgs.shown.isEmpty());
    // One fewer than the sample's three, from the first delete only.
    EXPECT_EQ(count("PROD_HIITEM"), 2);
}

// After a major category is deleted no command may act on it: before, "子類編輯" still
// offered it and created a mid category under a major category that no longer exists.
TEST_F(CategoriesTest, DeletedMajorCategoryIsNoLongerTheSelection) {
    seedSample();
    openWindow();
    clickNode(QStringLiteral("B1"));
    action("N4")->trigger();
    EXPECT_TRUE(topRow(QStringLiteral("B1")).isEmpty());
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), QStringLiteral("--"));
    EXPECT_EQ(shared.SelTopItemId, QString());
    // The deleted category must be gone from the selection and not just from the label, or the
    // dialog would open here for B1.
    action("Update1")->trigger();
    EXPECT_TRUE(msgs.dialogs.isEmpty());
    EXPECT_EQ(count("PROD_HIITEM"), 3);
}

TEST_F(CategoriesTest, DeleteBeforeAnyClickDeletesNothingAndRebuilds) {
    seedSample();
    openWindow();
    chooseDepartment(1);
    action("N4")->trigger();
    EXPECT_TRUE(msgs.shown.isEmpty());
    EXPECT_EQ(count("PROD_TOPITEM"), 3);
    EXPECT_EQ(count("PROD_HIITEM"), 3);
    // Even with nothing to delete the command rebuilds, back from the one root of D2 to all three;
    // a refused delete leaves the tree as it is.
    EXPECT_EQ(roots(), 3);
}

// ---- the dialogs themselves ----

TEST_F(CategoriesTest, LookUpFillsFromTheStoredRowOrWithDefaults) {
    seedSample();
    openWindow();
    TCategoryDialog* d = top();
    showActive(d);
    // A name typed first is replaced when the code is left.
    d->bsSkinEdit2()->setFocus();
    type(QStringLiteral("打的"));
    d->bsSkinEdit1()->setFocus();
    type(QStringLiteral("NEW"));
    enter();
    EXPECT_EQ(d->bsSkinEdit2()->text(), QString());
    EXPECT_EQ(d->bsSkinEdit3()->text(), QStringLiteral("Y"));
    EXPECT_EQ(d->bsSkinEdit4()->text(), QStringLiteral("99"));
    // The sort order is filled in but not shown, so the user saves it without seeing it.
    EXPECT_FALSE(d->bsSkinEdit4()->isVisible());

    // N and 7 differ from the defaults Y and 99, so the values checked below can only come from
    // the stored row.
    db->exec(QStringLiteral("UPDATE PROD_TOPITEM SET WEB_SHOW = 'N', SORT_ORD = 7 WHERE TOP_ITEMID = 'A2'"));
    d->bsSkinEdit1()->setFocus();
    d->bsSkinEdit1()->selectAll();
    type(QStringLiteral("A2"));
    // Tab leaves the code as Return does, and the look-up has to run either way.
    key(Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(d->bsSkinEdit2()->text(), QStringLiteral("零食"));
    EXPECT_EQ(d->bsSkinEdit3()->text(), QStringLiteral("N"));
    EXPECT_EQ(d->bsSkinEdit4()->text(), QStringLiteral("7"));

    // Leaving an empty code touches nothing.
    d->bsSkinEdit1()->setFocus();
    d->bsSkinEdit1()->clear();
    enter();
    EXPECT_EQ(d->bsSkinEdit2()->text(), QStringLiteral("零食"));
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    d->hide();

    // The mid category dialog looks its codes up in its own table.
    TCategoryDialog* m = hi();
    showActive(m);
    m->bsSkinEdit1()->setFocus();
    type(QStringLiteral("A102"));
    enter();
    EXPECT_EQ(m->bsSkinEdit2()->text(), QStringLiteral("果汁"));
    m->hide();
}

// A stored row without a name or flag used to stop the look-up with a conversion error.
TEST_F(CategoriesTest, NullNameAndFlagReadAsEmptyText) {
    db->exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD) "
                            "VALUES ('Q1', NULL, NULL, 5)"));
    // Here the sort order is NULL too, while Q1 has 5, which gives the two dialogs different
    // expected values below.
    db->exec(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD) "
                            "VALUES ('Q101', NULL, NULL, NULL)"));
    openWindow();
    for (TCategoryDialog* d : {top(), hi()}) {
        SCOPED_TRACE(d->objectName().toStdString());
        showActive(d);
        // Old contents are put in first, so the empty texts have to come from the look-up and not
        // from untouched edits.
        d->bsSkinEdit2()->setText(QStringLiteral("舊"));
        d->bsSkinEdit3()->setText(QStringLiteral("Y"));
        d->bsSkinEdit4()->setText(QStringLiteral("1"));
        d->bsSkinEdit1()->setFocus();
        type(d == top() ? QStringLiteral("Q1") : QStringLiteral("Q101"));
        enter();
        EXPECT_EQ(d->bsSkinEdit2()->text(), QString());
        EXPECT_EQ(d->bsSkinEdit3()->text(), QString());
        EXPECT_EQ(d->bsSkinEdit4()->text(), d == top() ? QStringLiteral("5") : QString());
        clickButton(d->bsSkinButton1());
        // An empty sort order becomes 99 only when it is handed over; the edit itself stayed
        // empty. A stored 5 passes through unchanged.
        EXPECT_EQ(shared.EditSortOrd, d == top() ? QStringLiteral("5") : QStringLiteral("99"));
    }
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(CategoriesTest, EnterAndEscapeMoveTheFocusAndNeverClose) {
    openWindow();
    TCategoryDialog* d = top();
    showActive(d);
    ASSERT_EQ(focused(), d->bsSkinEdit1());
    escape();
    EXPECT_EQ(focused(), d->bsSkinButton2()) << "Escape in the code wraps to 取消";
    EXPECT_EQ(d->bsSkinButton2()->text(), QStringLiteral("取消"));
    EXPECT_TRUE(d->isVisible());
    d->bsSkinEdit1()->setFocus();
    // The code is empty, so Return only moves on to the name, without a look-up.
    enter();
    EXPECT_EQ(focused(), d->bsSkinEdit2());
    escape();
    EXPECT_EQ(focused(), d->bsSkinEdit1());
    enter();
    enter();
    EXPECT_EQ(focused(), d->bsSkinEdit3());
    enter();   // the flag edit has no key handler
    // A QDialog normally closes on Escape and may press its default button on Return. Since this
    // edit doesn't take the keys, the dialog itself must let both pass without effect.
    escape();
    EXPECT_EQ(focused(), d->bsSkinEdit3());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(shared.EditItemId, QString());
    d->hide();
}

TEST_F(CategoriesTest, SaveHandsOverUpperCaseFlagAndDefaultSortOrderCancelKeepsResults) {
    seedSample();
    openWindow();
    TCategoryDialog* d = hi();
    EXPECT_EQ(d->bsSkinButton1()->text(), QStringLiteral("確定"));
    EXPECT_EQ(top()->bsSkinButton1()->text(), QStringLiteral("存檔"));
    showActive(d);
    type(QStringLiteral("x9"));
    enter();   // a new code
    type(QStringLiteral("abc"));
    enter();
    ASSERT_EQ(focused(), d->bsSkinEdit3());
    // The look-up for a new code has put Y here, and it is removed so that only the typed letter
    // stands in the edit.
    d->bsSkinEdit3()->clear();
    type(QStringLiteral("n"));
    // The flag is already upper case in the edit, before the save. The code is not treated so: x9
    // is handed over as typed.
    EXPECT_EQ(d->bsSkinEdit3()->text(), QStringLiteral("N"));
    // An empty sort order makes the save fall back to 99.
    d->bsSkinEdit4()->clear();
    clickButton(d->bsSkinButton1());
    EXPECT_EQ(shared.EditItemId, QStringLiteral("x9"));
    EXPECT_EQ(shared.EditItemName, QStringLiteral("abc"));
    EXPECT_EQ(shared.EditWebShow, QStringLiteral("N"));
    EXPECT_EQ(shared.EditSortOrd, QStringLiteral("99"));
    EXPECT_FALSE(d->isVisible());

    showActive(d);
    // These texts differ from the saved ones, so results overwritten by Cancel would show.
    d->bsSkinEdit1()->setText(QStringLiteral("other"));
    d->bsSkinEdit2()->setText(QStringLiteral("其他"));
    clickButton(d->bsSkinButton2());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(shared.EditItemId, QStringLiteral("x9"));
    EXPECT_EQ(shared.EditItemName, QStringLiteral("abc"));
}

TEST_F(CategoriesTest, DialogsShowTheirCaptionsLabelsAndSize) {
    openWindow();
    EXPECT_EQ(top()->windowTitle(), QStringLiteral("大類資料編輯"));
    EXPECT_EQ(hi()->windowTitle(), QStringLiteral("中分類資料編輯"));
    EXPECT_EQ(probe::part<plat::SkinForm>(*top(), "bsBusinessSkinForm1")->clientRect().size(), QSize(377, 159));
    EXPECT_EQ(probe::part<plat::SkinForm>(*hi(), "bsBusinessSkinForm1")->clientRect().size(), QSize(378, 160));
    // The dialogs are not shown in this test. isVisibleTo() tells whether a label would appear
    // with its dialog, where isVisible() would be false for every one.
    for (const char* n : {"bsSkinStdLabel1", "bsSkinStdLabel2", "bsSkinStdLabel3"})
        EXPECT_TRUE(top()->findChild<QLabel*>(QLatin1String(n))->isVisibleTo(top())) << n;
    EXPECT_EQ(top()->findChild<QLabel*>(QStringLiteral("bsSkinStdLabel3"))->text(), QStringLiteral("EOS_顯示(Y/N)"));
    EXPECT_FALSE(top()->findChild<QLabel*>(QStringLiteral("bsSkinStdLabel4"))->isVisibleTo(top()));
}

// Centred on the screen's available area whatever the toolkit would guess for a frame, at
// every showing, also after the user moved the dialog away.
TEST_F(CategoriesTest, DialogsAreCentredOnTheScreenAtEveryShowing) {
    openWindow();
    // The positions below are worked out for an available area of 800 by 800 starting at 0,0; on
    // another screen the test stops here.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    for (TCategoryDialog* d : {top(), hi()}) {
        SCOPED_TRACE(d->objectName().toStdString());
        showActive(d);
        const QSize whole = d->frameGeometry().size();
        ASSERT_GE(whole.width(), d->width());
        // Whole-number division drops a half pixel: a width of 377 gives x = (800 - 377) / 2 =
        // 211, and the dialog has to round the same way.
        const QPoint centred((800 - whole.width()) / 2, (800 - whole.height()) / 2);
        EXPECT_EQ(d->frameGeometry().topLeft(), centred);
        // Moved while visible, as a user would, so a position remembered from the last showing
        // would be found at the second one.
        d->move(10, 20);
        d->hide();
        showActive(d);
        EXPECT_EQ(d->frameGeometry().topLeft(), centred);
        d->hide();
    }
}

} // namespace
