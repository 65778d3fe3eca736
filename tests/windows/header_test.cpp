// The header editor above the grid: its fill from a row, the save by click and by F2 over
// an existing or a new code, and the tax-kind propagation on a title click.
#include "AppTexts.h"
#include "SharedState.h"
#include "WindowFixture.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using State = plat::ClientDataSet::State;

// Compared in full with the recorded messages, so a change to the window's wording has to be made
// here too.
const QString Overwrite = QStringLiteral("類別代號已建檔. 是否覆蓋?");
const QString TaxQuestion = QStringLiteral("確定以下稅別一致.  Exit now?");

// The shared fixture for these tests. It prepares the data but does not open the window, so a test
// can still change rows, rights or settings before openWindow().
class HeaderWindow : public WindowFixture {
protected:
    // The base set-up has to come first, because the sample rows go into what it prepares.
    void SetUp() override {
        WindowFixture::SetUp();
        seedSample();
    }

    plat::DBGrid* grid() { return w->bsSkinDBGrid1(); }
    // Clicks the middle of a column title, away from the edges where a drag would resize the
    // section. The viewport position already takes horizontal scrolling into account: a section at
    // 100 that is 60 wide is clicked at x = 130.
    void clickTitle(const char* field) {
        QHeaderView* h = grid()->horizontalHeader();
        const int c = column(field);
        clickAt(h->viewport(), QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
    }
    // Writes straight into the controls, without key events or a focus change, so tests set the
    // focus themselves when they check where it ends up. Call it after clickNode or clickCell,
    // since both refill the header.
    void setHeader(const QString& id, const QString& name, const QString& show, const QString& tax,
                   const QString& profit) {
        w->Edit1()->setText(id);
        w->Edit2()->setText(name);
        w->ComboBox1()->setEditText(show);
        w->ComboBox2()->setEditText(tax);
        w->Edit3()->setText(profit);
    }
    // Same order as the parameters of setHeader: code, name, show flag, tax kind, profit.
    QStringList header() {
        return {w->Edit1()->text(), w->Edit2()->text(), w->ComboBox1()->currentText(), w->ComboBox2()->currentText(),
                w->Edit3()->text()};
    }
    // Sends the key to the focused widget, as a keyboard would, and to the window when nothing has
    // the focus. Queued events run before it returns, so the checks that follow see the finished
    // save.
    void pressF2() {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        sendKey(target, Qt::Key_F2);
        QApplication::processEvents();
    }

    // Reads through the connection and not through the window's record set, so it shows what was
    // really stored. Column names are pasted into the statement and must be literals; the code is
    // bound as a parameter.
    QStringList dbRow(const QString& id, const QStringList& columns) {
        const plat::ResultSet r = db->query(
            QStringLiteral("select %1 from PROD_ITEM where PD_ITEMID = ?").arg(columns.join(QLatin1Char(','))), {id});
        if (r.rows.isEmpty()) return {QStringLiteral("<none>")};
        QStringList out;
        for (const QVariant& v : r.rows[0]) out << plat::valueToText(v);
        return out;
    }
    QString dbText(const QString& id, const char* column) { return dbRow(id, {QString::fromLatin1(column)}).value(0); }
    // Counts the whole table, so a row stored under the wrong category is noticed as well.
    int dbCount() {
        return int(db->query(QStringLiteral("select count(*) from PROD_ITEM"), {}).rows[0][0].toLongLong());
    }
    // Adds rows under A101 with both ends included; 4 becomes code 0004 with the name 品4. The
    // fixed old CHG_DATE lets a test tell a rewritten row, which carries today's date, from an
    // untouched one.
    void addItems(int from, int to) {
        for (int i = from; i <= to; ++i)
            db->exec(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, TAX_KIND, CHG_DATE) "
                                    "values (?, ?, 'A101', ?, '2024/01/02')"),
                     {QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("品%1").arg(i),
                      QStringLiteral("應稅")});
    }
};

TEST_F(HeaderWindow, FillsFromTheFirstRowAfterOpenAndFromTheClickedRow) {
    openWindow();
    // With no category chosen the header already holds default values, and the save button is
    // enabled.
    EXPECT_EQ(header(), (QStringList{"", "", "Y", "應稅", "0"}));
    EXPECT_TRUE(w->SpeedButton1()->isEnabled());
    clickNode("A101");
    EXPECT_EQ(header(), (QStringList{"0001", "綠茶", "Y", "應稅", "25"}));
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    clickCell(1, "PD_ITEMNAME");
    EXPECT_EQ(header(), (QStringList{"0002", "紅茶", "Y", "應稅", "30.5"}));
    // Moving with the keyboard does not refill.
    sendKey(grid(), Qt::Key_Down);
    // recNo counts from 0: the click made row 1 current and the Down key moved to row 2, while the
    // header still shows 0002 from the click.
    EXPECT_EQ(cds()->recNo(), 2);
    EXPECT_EQ(header().value(0), QStringLiteral("0002"));
}

TEST_F(HeaderWindow, NullFieldsGiveEmptyTextsAndAnEmptyCategoryEmptiesAll) {
    // Done before the window opens, so that the record set loads the nulls.
    db->exec(QStringLiteral("update PROD_ITEM set M_SHOW = null, TAX_KIND = null, DEF_PROFIT = null, "
                            "PD_ITEMNAME = null where PD_ITEMID = '0003'"));
    openWindow();
    clickNode("A101");
    clickCell(2, "PD_ITEMID");
    EXPECT_EQ(header(), (QStringList{"0003", "", "", "", ""}));
    clickNode("A102");
    EXPECT_EQ(header(), (QStringList{"", "", "", "", ""}));
    // The selected group is taken from the rows and not from the tree: A102 is selected but has no
    // rows, so the group becomes empty. Saving stays possible, or an empty category could never
    // get its first item.
    EXPECT_EQ(shared.SelGrpId, QString());
    EXPECT_TRUE(w->SpeedButton1()->isEnabled());
}

TEST_F(HeaderWindow, SavingAnExistingCodeAsksAndNoChangesNothing) {
    openWindow();
    clickNode("A101");
    setHeader("0002", "新紅茶", "N", "免稅", "12.5");
    const QStringList before = dbRow("0002", {"PD_ITEMNAME", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHG_DATE"});
    w->Edit2()->setFocus();
    // The answer has to be in place before the click, because the question is asked and answered
    // inside click().
    msgs.answers = {false};
    w->SpeedButton1()->click();
    EXPECT_EQ(msgs.texts(), QStringList{Overwrite});
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Confirm);
    EXPECT_EQ(dbRow("0002", {"PD_ITEMNAME", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHG_DATE"}), before);
    EXPECT_EQ(header(), (QStringList{"0002", "新紅茶", "N", "免稅", "12.5"}));
    // The search for the code moves from row 0 to row 1 before the question is asked, and
    // answering No does not move back.
    EXPECT_EQ(cds()->recNo(), 1);   // the found row is current
    EXPECT_EQ(grid()->currentIndex().row(), 1);
    EXPECT_EQ(cds()->state(), State::Browse);
    EXPECT_EQ(QApplication::focusWidget(), w->Edit2());
}

TEST_F(HeaderWindow, YesOverwritesTheRowUnderTheSelectedMidCategory) {
    openWindow();
    clickNode("A101");
    // The group code comes from the selected-node label.
    w->bsSkinStdLabel1()->setText(QStringLiteral("A102,果汁"));
    setHeader("0002", "新紅茶", "N", "免稅", "12.5");
    msgs.answers = {true};
    w->SpeedButton1()->click();
    EXPECT_EQ(msgs.texts(), QStringList{Overwrite});
    // The row moves to A102 and gets today's date. SORT_ORD is 2 and not the 99 a new code
    // receives, so an overwrite does not apply the values meant for new rows.
    EXPECT_EQ(dbRow("0002", {"PD_ITEMNAME", "PD_GRPID", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHG_DATE", "SORT_ORD"}),
              (QStringList{"新紅茶", "A102", "N", "免稅", "12.5", TodayText(), "2"}));
    // The row now belongs to A102 but still counts among the three loaded ones, as the save does
    // not reload the category.
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->changeCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1());
    EXPECT_EQ(header(), (QStringList{"0002", "新紅茶", "N", "免稅", "12.5"}));
}

TEST_F(HeaderWindow, ANewCodeIsStoredWithItsTenFieldsAndShownAsTheLastRow) {
    openWindow();
    clickNode("A101");
    setHeader("0009", "麥茶", "Y", "免稅", "");
    pressF2();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    // The empty profit is stored as 0. The columns that have no control in the header get fixed
    // starting values, such as 99 for SORT_ORD and N for the three flags.
    EXPECT_EQ(dbRow("0009", {"PD_ITEMNAME", "PD_GRPID", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHG_DATE", "SORT_ORD",
                             "SUBSIDY_YN", "LOCAL_SUBSIDY_YN", "DIS_YN", "D_PROFIT1", "D_PROFIT5", "D_PROFIT6"}),
              (QStringList{"麥茶", "A101", "Y", "免稅", "0", TodayText(), "99", "N", "N", "N", "0", "0", ""}));
    EXPECT_EQ(cds()->recordCount(), 4);
    // Index 3 is the fourth row, so the new one was appended after the three samples.
    EXPECT_EQ(cds()->recNo(), 3);
    EXPECT_EQ(grid()->currentIndex().row(), 3);
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1());
}

TEST_F(HeaderWindow, AProfitThatIsNoNumberStoresZero) {
    openWindow();
    clickNode("A101");
    // Words a number parser takes for infinity or not-a-number are no decimal numbers either.
    int n = 10;
    // The codes run from 0010 to 0014, a new one for each text, so no overwrite question comes up.
    for (const char* typed : {"abc", "nan", "inf", "-inf", "1e999"}) {
        const QString id = QStringLiteral("00%1").arg(n++);
        setHeader(id, "甲", "Y", "應稅", QString::fromLatin1(typed));
        w->SpeedButton1()->click();
        EXPECT_EQ(dbText(id, "DEF_PROFIT"), QStringLiteral("0")) << typed;
    }
    // A row saved that way can still be overwritten.
    msgs.answers = {true};
    // 0011 is the row saved from "nan". Had a real not-a-number been stored, finding and rewriting
    // the row could fail here.
    setHeader("0011", "丙", "Y", "應稅", "5");
    w->SpeedButton1()->click();
    EXPECT_EQ(dbRow("0011", {"PD_ITEMNAME", "DEF_PROFIT"}), (QStringList{"丙", "5"}));
    msgs.clear();
    // Blanks around a valid number are dropped, so this is stored as 7.25 and not as 0.
    setHeader("0020", "乙", "Y", "應稅", " 7.25 ");
    w->SpeedButton1()->click();
    EXPECT_EQ(dbText("0020", "DEF_PROFIT"), QStringLiteral("7.25"));
    EXPECT_TRUE(msgs.shown.isEmpty());
}

TEST_F(HeaderWindow, ACodeOverItsWidthIsCutOnACharacterBoundary) {
    openWindow();
    clickNode("A101");
    setHeader("代號超過寬度", "名稱也超過了二十個位元組的寬度", "Y", "應稅", "1");
    w->SpeedButton1()->click();
    // These characters take two bytes each in code page 950. The six-character code needs 12 bytes
    // and keeps five characters, 10 bytes; the name keeps ten characters, 20 bytes.
    EXPECT_EQ(dbText("代號超過寬", "PD_ITEMNAME"), QStringLiteral("名稱也超過了二十個位"));
}

TEST_F(HeaderWindow, WithAMajorCategorySelectedF2DoesNothing) {
    openWindow();
    clickNode("A101");
    clickNode("A1");
    EXPECT_FALSE(w->SpeedButton1()->isEnabled());
    setHeader("0009", "麥茶", "Y", "應稅", "1");
    w->Edit2()->setFocus();
    pressF2();
    // Calls the handler directly, past the disabled button, so the handler itself has to refuse as
    // well.
    w->SpeedButton1Click();
    EXPECT_EQ(dbCount(), 3);
    EXPECT_TRUE(msgs.shown.isEmpty());
    EXPECT_EQ(cds()->state(), State::Browse);
}

TEST_F(HeaderWindow, BeforeAnySelectionTheSaveMeetsTheClosedRecordSet) {
    openWindow();
    setHeader("0009", "麥茶", "Y", "應稅", "1");
    w->Edit2()->setFocus();
    w->SpeedButton1()->click();
    // The button is enabled before a category is chosen, so the save reaches the record set, which
    // is not open yet. Its error is shown as a message and the focus stays where it was.
    EXPECT_EQ(msgs.texts(), QStringList{"CDS_PDITEM: Cannot perform this operation on a closed dataset."});
    EXPECT_EQ(dbCount(), 3);
    EXPECT_EQ(QApplication::focusWidget(), w->Edit2());
}

TEST_F(HeaderWindow, RefusalsStoreNothingAndLeaveTheFocus) {
    // With these rights both adding a new code and overwriting an existing one are refused.
    writeRights(1, 0, 0, 1);
    openWindow();
    clickNode("A101");
    setHeader("0009", "麥茶", "Y", "應稅", "1");
    w->Edit2()->setFocus();
    w->SpeedButton1()->click();
    EXPECT_EQ(msgs.texts(), QStringList{"權限不足...!"});
    EXPECT_EQ(cds()->recordCount(), 3);
    msgs.clear();
    setHeader("0001", "改名", "Y", "應稅", "1");
    msgs.answers = {true};
    w->SpeedButton1()->click();
    // For an existing code the question comes first and the right is checked after the Yes, so
    // both messages appear, in this order.
    EXPECT_EQ(msgs.texts(), (QStringList{Overwrite, "權限不足...!"}));
    EXPECT_EQ(dbText("0001", "PD_ITEMNAME"), QStringLiteral("綠茶"));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit2());
}

// A save that fails after it has appended or put a row into editing takes that row back:
// nothing half-written waits to be posted by the next click, and the window goes on working.
TEST_F(HeaderWindow, AFailedSaveLeavesNoPendingRowAndTheWindowKeepsWorking) {
    // Sets both flags by plain SQL, past the rule that the window applies when it posts. From then
    // on any post of row 0003 is refused.
    db->exec(QStringLiteral("update PROD_ITEM set SUBSIDY_YN = 'Y', LOCAL_SUBSIDY_YN = 'Y' where PD_ITEMID = '0003'"));
    // The overwrite flag also sets the number of messages expected: the question and the error
    // make two, a new code gives the error alone.
    struct Case {
        const char* what;
        QString id, name;
        bool overwrite;
        QString message;   // the start of the one message the save shows
    };
    const QString subsidy = QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!");
    const Case cases[] = {
        {"new code, character outside code page 950", "E9", "綠茶😀", false, "'😀'"},
        {"new code, accented letter", "E9", "café", false, "'é'"},
        {"new code left empty", "", "無代號", false, "Field '分類代號' must have a value."},
        {"overwrite, character outside code page 950", "0001", "紅茶😀", true, "'😀'"},
        {"overwrite refused by the subsidy rule", "0003", "改名", true, subsidy},
    };
    openWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaving A101 and coming back reloads it, so each case starts from freshly read rows and
        // not from what the previous case left.
        clickNode("A102");
        clickNode("A101");
        msgs.clear();
        // A new code has no stored row to compare, so 0001 stands in as a neighbour that must not
        // change.
        const QStringList before = dbRow(c.overwrite ? c.id : QStringLiteral("0001"), {"PD_ITEMNAME", "CHG_DATE"});
        setHeader(c.id, c.name, "Y", "應稅", "1");
        w->Edit2()->setFocus();
        msgs.answers = {true};
        // Read before the key is pressed, because appending a row moves the current position.
        const int rowBefore = cds()->recNo();
        pressF2();
        // A new code's row taken back leaves the row that was current before it, in the
        // record set and in the grid alike (an export or a key acts on that row).
        if (!c.overwrite) {
            EXPECT_EQ(cds()->recNo(), rowBefore);
            EXPECT_EQ(w->bsSkinDBGrid1()->currentIndex().row(), rowBefore);
        } else {
            // An overwrite stays on the row it found, so its position may differ from rowBefore;
            // what matters is that grid and record set agree.
            EXPECT_EQ(w->bsSkinDBGrid1()->currentIndex().row(), cds()->recNo());
        }
        const QStringList seen = msgs.texts();
        // Stops the test here on a wrong count, since last() below needs a list that is not empty.
        ASSERT_EQ(seen.size(), c.overwrite ? 2 : 1) << seen.join('|').toStdString();
        EXPECT_TRUE(seen.last().contains(c.message)) << seen.last().toStdString();
        // Cancelled back: no row added, the overwritten row as it was, nothing pending.
        EXPECT_EQ(cds()->state(), State::Browse);
        EXPECT_EQ(cds()->recordCount(), 3);
        EXPECT_EQ(cds()->changeCount(), 0);
        if (c.overwrite) {
            EXPECT_EQ(cds()->asString("PD_ITEMNAME"), before.value(0));
        }
        EXPECT_EQ(dbRow(c.overwrite ? c.id : QStringLiteral("0001"), {"PD_ITEMNAME", "CHG_DATE"}), before);
        // The typed header stays for correction, and so does the focus.
        EXPECT_EQ(header(), (QStringList{c.id, c.name, "Y", "應稅", "1"}));
        EXPECT_EQ(QApplication::focusWidget(), w->Edit2());

        // Another mid category opens without a word and without storing anything.
        msgs.clear();
        // Changing the category is the moment when a row left pending would be posted, so a
        // leftover from the failed save would show up here as a message or a stored row.
        clickNode("A102");
        EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
        EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A102")->text(0));
        EXPECT_EQ(cds()->recordCount(), 0);
        EXPECT_EQ(dbCount(), 3);
        EXPECT_EQ(dbRow("E9", {"PD_ITEMID"}), QStringList{"<none>"});
        // Catches a row stored before its name was filled in, which the search for E9 would miss
        // if the code was empty too.
        EXPECT_EQ(db->query(QStringLiteral("select count(*) from PROD_ITEM where PD_ITEMNAME is null"), {})
                      .rows[0][0].toInt(), 0);
    }
    // A corrected save goes under the mid category clicked last.
    setHeader("E9", "綠茶", "Y", "應稅", "1");
    // The loop ended on A102, so the row has to go there although the failed attempts were made
    // under A101.
    pressF2();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbRow("E9", {"PD_ITEMNAME", "PD_GRPID"}), (QStringList{"綠茶", "A102"}));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1());
}

TEST_F(HeaderWindow, PropagationFromTheThirdOfFiveRowsRewritesRowsThreeToFive) {
    addItems(4, 5);
    openWindow();
    clickNode("A101");
    // The click sets both the row the copy starts from and the current column, which has to be
    // TAX_KIND for the question to appear.
    clickCell(2, "TAX_KIND");   // 0003 is 免稅
    msgs.answers = {true};
    clickTitle("PD_ITEMNAME");   // any title
    EXPECT_EQ(msgs.texts(), QStringList{TaxQuestion});
    for (const char* id : {"0001", "0002"})
        EXPECT_EQ(dbRow(id, {"TAX_KIND", "CHG_DATE"}), (QStringList{"應稅", "2024/01/02"})) << id;
    // The starting row 0003 already had 免稅 but is written again too, as its new date shows.
    for (const char* id : {"0003", "0004", "0005"})
        EXPECT_EQ(dbRow(id, {"TAX_KIND", "CHG_DATE"}), (QStringList{"免稅", TodayText()})) << id;
    // The copy ends on the last row it wrote, index 4 of five rows.
    EXPECT_EQ(cds()->recNo(), 4);
    EXPECT_EQ(cds()->changeCount(), 0);
}

TEST_F(HeaderWindow, PropagationNeedsTheTaxKindColumnAndAYes) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    // The column of the current cell decides, not the title clicked: with the current cell in
    // PD_ITEMNAME even the TAX_KIND title does nothing.
    clickTitle("TAX_KIND");
    EXPECT_TRUE(msgs.shown.isEmpty());
    clickCell(0, "TAX_KIND");
    msgs.answers = {false};
    clickTitle("TAX_KIND");
    EXPECT_EQ(msgs.texts(), QStringList{TaxQuestion});
    EXPECT_EQ(dbText("0003", "TAX_KIND"), QStringLiteral("免稅"));
    EXPECT_EQ(dbText("0001", "CHG_DATE"), QStringLiteral("2024/01/02"));
    EXPECT_EQ(cds()->recNo(), 0);
}

TEST_F(HeaderWindow, PropagationWithoutTheEditRightChangesNothing) {
    writeRights(1, 1, 0, 1);
    openWindow();
    clickNode("A101");
    clickCell(0, "TAX_KIND");
    msgs.answers = {true};
    clickTitle("TAX_KIND");
    // The right is checked only after the Yes, as with an overwrite from the header.
    EXPECT_EQ(msgs.texts(), (QStringList{TaxQuestion, "權限不足...!"}));
    EXPECT_EQ(dbText("0003", "TAX_KIND"), QStringLiteral("免稅"));
    EXPECT_EQ(cds()->state(), State::Browse);
}

TEST_F(HeaderWindow, PropagationStopsAtARowItsPostRefusesAndTakesThatRowBack) {
    addItems(4, 5);
    // Makes the post of 0004 fail in the middle of the copy: 0003 comes before it and 0005 after
    // it.
    db->exec(QStringLiteral("update PROD_ITEM set SUBSIDY_YN = 'Y', LOCAL_SUBSIDY_YN = 'Y' where PD_ITEMID = '0004'"));
    openWindow();
    clickNode("A101");
    clickCell(2, "TAX_KIND");
    msgs.answers = {true};
    clickTitle("TAX_KIND");
    EXPECT_EQ(msgs.texts(), (QStringList{TaxQuestion, "<補助款>與<土地補助> 兩個欄位不可同時使用...!!!"}));
    // The row before the refused one stays stored; the refusal does not undo it.
    EXPECT_EQ(dbText("0003", "CHG_DATE"), TodayText());
    EXPECT_EQ(dbText("0004", "TAX_KIND"), QStringLiteral("應稅"));
    EXPECT_EQ(dbText("0005", "TAX_KIND"), QStringLiteral("應稅"));
    EXPECT_EQ(cds()->state(), State::Browse);
    // The position stays on the refused row, which again shows its old tax kind.
    EXPECT_EQ(cds()->asString("PD_ITEMID"), QStringLiteral("0004"));
    EXPECT_EQ(cds()->asString("TAX_KIND"), QStringLiteral("應稅"));
    // Nothing is left for the next click to post.
    msgs.clear();
    clickNode("A102");
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A102")->text(0));
    EXPECT_EQ(dbText("0004", "TAX_KIND"), QStringLiteral("應稅"));
}

TEST_F(HeaderWindow, APropagationThatMeetsAnotherWorkstationsChangeIsReportedAndStops) {
    addItems(4, 5);
    openWindow();
    clickNode("A101");
    // Has to come after clickNode: the record set then still holds the old values of 0004 and the
    // conflict appears only when the copy writes it.
    renameElsewhere(QStringLiteral("0004"));
    clickCell(2, "TAX_KIND");
    msgs.answers = {true};
    clickTitle("TAX_KIND");
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Warning);
    EXPECT_EQ(dbRow("0003", {"TAX_KIND"}), QStringList{"免稅"});
    EXPECT_EQ(dbRow("0004", {"TAX_KIND", "PD_ITEMNAME"}), (QStringList{"應稅", "別台改"}));
    EXPECT_EQ(dbRow("0005", {"TAX_KIND"}), QStringList{"應稅"});
    EXPECT_EQ(cds()->changeCount(), 0);
    EXPECT_EQ(cds()->asString("PD_ITEMID"), QStringLiteral("0004"));
    // The record set has taken over the name written by the other workstation, so the user sees
    // the row as it is now stored.
    EXPECT_EQ(cds()->asString("PD_ITEMNAME"), QStringLiteral("別台改"));
}

// A copy over more rows than one statement's list: written in one transaction; a row another
// workstation changed meanwhile, in the first list or the second, is refused with the rows
// before it stored and the rows after it untouched.
TEST_F(HeaderWindow, ALongCopyIsOneTransactionAndStopsAtARowChangedElsewhere) {
    // The copy starts at 0003 and covers 1 + 2005 = 2006 rows, so one list of 2,000 is not enough.
    // 10010 falls in the first list and 12002 in the second.
    const int extra = 2005;   // rows 10001.. after 0001-0003, more than one list of 2,000 codes
    const struct { const char* changed; } cases[] = {{nullptr}, {"10010"}, {"12002"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed ? c.changed : "none");
        // Each case needs a fresh database and window, so the fixture is taken down and set up by
        // hand. The framework's own TearDown then cleans up after the last case.
        TearDown();
        SetUp();
        msgs.clear();
        db->exec(QStringLiteral("create table RUN_LOG (PD_ITEMID varchar(10), TID bigint)"));
        // Logs the row and its transaction number whenever the date changes. The entries belong to
        // the transaction that made the update, so work rolled back leaves none behind.
        db->exec(QStringLiteral(
            "create trigger RUN_LOG_AU for PROD_ITEM after update as begin "
            "if (new.CHG_DATE is distinct from old.CHG_DATE) then "
            "insert into RUN_LOG values (new.PD_ITEMID, current_transaction); end"));
        // Creates the rows inside the database with one statement: i = 1 gives 10001 and i = 2005
        // gives 12005, all sorting after 0003.
        db->exec(QStringLiteral(
            "execute block as declare i int = 1; begin while (i <= %1) do begin "
            "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, TAX_KIND, CHG_DATE) "
            "values ('1' || lpad(:i, 4, '0'), 'x', 'A101', '應稅', '2024/01/02'); i = i + 1; end end")
                     .arg(extra));
        openWindow();
        clickNode("A101");
        if (c.changed) renameElsewhere(QString::fromLatin1(c.changed));
        clickCell(2, "TAX_KIND");   // 0003 is 免稅
        msgs.answers = {true};
        clickTitle("TAX_KIND");
        // Without a conflict the limit is a code above the last one, 12005, so the same two
        // queries serve every case.
        const QString stop = c.changed ? QString::fromLatin1(c.changed) : QStringLiteral("19999");
        const int copied = int(db->query(QStringLiteral("select count(*) from PROD_ITEM where TAX_KIND = '免稅' "
                                                        "and CHG_DATE = ? and PD_ITEMID < ?"),
                                         {TodayText(), stop}).rows[0][0].toLongLong());
        // For 10010 the digits after the first give 10: row 0003 plus 10001 to 10009. For 12002
        // they give 2002 in the same way, and without a conflict it is 2005 + 1 = 2006.
        const int expected = c.changed ? QString::fromLatin1(c.changed).mid(1).toInt() : extra + 1;
        EXPECT_EQ(copied, expected);
        // No row from the changed one onwards may carry the copied tax kind.
        EXPECT_EQ(db->query(QStringLiteral("select count(*) from PROD_ITEM where TAX_KIND = '免稅' and PD_ITEMID >= ?"),
                            {stop}).rows[0][0].toLongLong(), 0);
        const plat::ResultSet log =
            db->query(QStringLiteral("select count(*), count(distinct TID) from RUN_LOG"), {});
        // The log must hold one entry for each copied row, and all of them must name the same
        // transaction, even when the copy needed two lists.
        EXPECT_EQ(log.rows[0][0].toLongLong(), expected);
        EXPECT_EQ(log.rows[0][1].toLongLong(), 1);
        EXPECT_EQ(cds()->changeCount(), 0);
        if (c.changed) {
            ASSERT_EQ(msgs.shown.size(), 2);
            EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Warning);
            EXPECT_EQ(cds()->asString("PD_ITEMID"), stop);
            EXPECT_EQ(cds()->asString("PD_ITEMNAME"), QStringLiteral("別台改"));
        } else {
            EXPECT_EQ(msgs.texts(), QStringList{TaxQuestion});
            EXPECT_EQ(cds()->recNo(), cds()->recordCount() - 1);
        }
    }
}

// Another workstation holds a row of the copy locked: the copy is refused as a whole, told,
// and the grid shows what the database holds.
TEST_F(HeaderWindow, ACopyMeetingARowLockedElsewhereStoresNothingAndReloads) {
    {
        // The block ends the life of the settings object, which writes the value to the file
        // before the window opens.
        QSettings store(db->writeStore(), QSettings::IniFormat);
        store.setValue(QStringLiteral("Tevrin/LockTimeout"), 1);
    }
    addItems(4, 5);
    openWindow();
    clickNode("A101");
    // The lock must belong to a connection of its own, since a transaction does not block its own
    // updates.
    std::unique_ptr<plat::Connection> other = db->connect();
    {
        plat::Transaction held = other->begin();
        // The uncommitted update keeps 0005 locked while the copy runs. It is the last row, so
        // 0003 and 0004 show whether earlier work was undone.
        other->execute(QStringLiteral("update PROD_ITEM set M_SHOW = 'N' where PD_ITEMID = '0005'"), {}, &held);
        clickCell(2, "TAX_KIND");
        msgs.answers = {true};
        clickTitle("TAX_KIND");
        held.rollback();
    }
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Warning);
    // Unlike a row changed elsewhere, a locked row undoes the whole copy: even 0003, which comes
    // before it, keeps its old date.
    for (const char* id : {"0003", "0004", "0005"})
        EXPECT_EQ(dbText(id, "CHG_DATE"), QStringLiteral("2024/01/02")) << id;
    EXPECT_EQ(dbText("0004", "TAX_KIND"), QStringLiteral("應稅"));
    EXPECT_EQ(cds()->changeCount(), 0);
    // A copied value left behind in the record set would read 免稅 here.
    EXPECT_EQ(cds()->asString("TAX_KIND"), QStringLiteral("應稅"));
}

// The code is the key of the whole table: a code from another mid category is refused by
// the database, and the user is told so.
TEST_F(HeaderWindow, ACodeOfAnotherMidCategoryIsRefusedWithAWarningAndNothingIsLost) {
    // The row is in A201, so it is not among the rows loaded for A101. The search does not find
    // it, no overwrite question is asked, and the insert meets the table's key.
    db->exec(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('0201', '餅', 'A201')"));
    openWindow();
    clickNode("A101");
    setHeader("0201", "重複", "Y", "應稅", "1");
    w->Edit2()->setFocus();
    w->SpeedButton1()->click();
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Warning);
    EXPECT_EQ(QApplication::focusWidget(), w->Edit2());   // a refused save does not move on
    EXPECT_EQ(dbRow("0201", {"PD_ITEMNAME", "PD_GRPID"}), (QStringList{"餅", "A201"}));
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->changeCount(), 0);
    EXPECT_EQ(header().value(1), QStringLiteral("重複"));   // the header keeps its texts
    msgs.clear();
    // A rejected row still waiting in the record set would make this save fail again.
    setHeader("0009", "麥茶", "Y", "應稅", "1");
    w->SpeedButton1()->click();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbText("0009", "PD_GRPID"), QStringLiteral("A101"));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1());
}

TEST_F(HeaderWindow, F2WhileAGridCellIsBeingTypedKeepsWhatWasTyped) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    // Comes after clickCell, which would otherwise refill the header from row 0001.
    setHeader("0009", "麥茶", "Y", "應稅", "1");
    grid()->setFocus();
    // The grid opens its cell editor from the text of the key event; the key code itself carries
    // no character.
    sendKey(grid(), Qt::Key_unknown, QStringLiteral("改"));
    ASSERT_NE(grid()->inplaceEditor(), nullptr);
    // Puts the focus into the editor, so that pressF2 sends the key there, as it would arrive
    // while the user is typing.
    grid()->inplaceEditor()->setFocus();
    pressF2();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    // The unfinished cell has to be posted to 0001 before the save moves on to the new row, so
    // both changes end up in the database.
    EXPECT_EQ(dbText("0001", "PD_ITEMNAME"), QStringLiteral("改"));
    EXPECT_EQ(dbText("0009", "PD_ITEMNAME"), QStringLiteral("麥茶"));
}

} // namespace
