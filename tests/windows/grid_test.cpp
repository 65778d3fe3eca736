// The minor category grid of the main window over a real database: the record events
// behind every change, the pop-up commands, and what reaches PROD_ITEM.
#include "AppTexts.h"
#include "SharedState.h"
#include "WindowFixture.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using State = plat::ClientDataSet::State;

// The tests compare these texts whole against the recorded messages. PendingRow is the exception:
// it can come as a message of its own or inside a longer one, so one test looks for it with
// contains.
const QString Denied = QStringLiteral("權限不足...!");
const QString DeleteQuestion = QStringLiteral("確定刪除該筆資料.  Exit now?");
const QString PendingRow = QStringLiteral(
    "表格中的小類資料尚未存檔, 無法切換分類.\n請修正該筆資料, 或在表格中按 Esc 放棄該筆資料.");

// The helpers type and move with real key events, while dbText and dbHas read the database with
// their own query. A test can therefore tell what the grid holds from what has been stored.
class GridWindow : public WindowFixture {
protected:
    // The sample is written before any window exists. Tests that need other rows or rights add
    // them before openWindow, so that the window starts from them.
    void SetUp() override {
        WindowFixture::SetUp();
        seedSample();
    }

    plat::DBGrid* grid() { return w->bsSkinDBGrid1(); }
    // Types a cell's new text: the first key opens the editor, the rest go into it.
    void typeCell(const QString& text) {
        // For "0100" the grid gets "0", which has to open the editor, and the editor then gets
        // "1", "0" and "0".
        sendKey(grid(), Qt::Key_unknown, text.left(1));
        QWidget* editor = grid()->inplaceEditor();
        // A failed ASSERT ends only this helper, not the test that called it, so later failures in
        // the same test can follow from this one.
        ASSERT_NE(editor, nullptr) << "no editor opened";
        // A column with a pick list may open a combo box. Its keys have to go to the line edit
        // inside it, which holds the text.
        if (auto* cb = qobject_cast<QComboBox*>(editor)) editor = cb->lineEdit();
        for (QChar c : text.mid(1)) sendKey(editor, Qt::Key_unknown, QString(c));
    }
    // Leaves the row by keyboard, which is what makes the grid post or drop it. Row 0 goes down
    // and every other row goes up, so a new last row at index 3 moves to 2. The key goes to the
    // open editor if there is one, so the typed text is still uncommitted when the move starts.
    void leaveRow() {
        QWidget* target = grid()->inplaceEditor() ? grid()->inplaceEditor() : grid();
        if (auto* cb = qobject_cast<QComboBox*>(target)) target = cb->lineEdit();
        sendKey(target, grid()->currentIndex().row() == 0 ? Qt::Key_Down : Qt::Key_Up);
        QApplication::processEvents();
    }

    QString dbText(const QString& id, const char* column) {
        const plat::ResultSet r = db->query(
            QStringLiteral("select %1 from PROD_ITEM where PD_ITEMID = ?").arg(QString::fromLatin1(column)), {id});
        if (r.rows.isEmpty()) return QStringLiteral("<none>");
        return plat::valueToText(r.rows[0][0]);
    }
    // Asks for the key column itself, so an existing row answers with its own code and only a
    // missing row gives the marker.
    bool dbHas(const QString& id) { return dbText(id, "PD_ITEMID") != QLatin1String("<none>"); }
};

TEST_F(GridWindow, ShowsTheEighteenColumnsWithTheirTitlesWidthsAndPickLists) {
    openWindow();
    const auto& cols = ds()->columns();
    // A fatal check, because the loop below indexes both the columns and the 18 titles. The titles
    // are compared by position, so a changed column order fails too.
    ASSERT_EQ(cols.size(), 18);
    const QStringList titles{"分類代號", "分類名稱", "前台顯示", "稅別", "預估毛利(%)", "速查碼", "折扣YN",
                             "補助款YN", "網路顯示", "農產品", "機號", "市價穫利率", "一般價穫利率",
                             "大批價穫利率", "小批價穫利率", "門市價穫利率", "會員價獲利率", "調整率"};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(ds()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), titles[i]) << i;
    EXPECT_EQ(grid()->columnWidth(column("PD_ITEMID")), 72);
    EXPECT_EQ(grid()->columnWidth(column("TAX_KIND")), 60);
    EXPECT_EQ(cols[column("TAX_KIND")].pickList, (QStringList{"應稅", "免稅"}));
    for (const char* f : {"M_SHOW", "DIS_YN", "SUBSIDY_YN", "WEB_SHOW"})
        EXPECT_EQ(cols[column(f)].pickList, (QStringList{"Y", "N"})) << f;
    // This column has no list to pick from, although its name ends like three of those above.
    EXPECT_TRUE(cols[column("FRAME_YN")].pickList.isEmpty());
    EXPECT_EQ(menu("bsSkinPopupMenu1")->actions().value(0)->text(), QStringLiteral("新增"));
    EXPECT_EQ(menu("bsSkinPopupMenu1")->actions().value(1)->text(), QStringLiteral("刪除"));
}

// A title wider than its column shows its beginning and is cut at the right: a wider column
// shows more of its end over the same beginning; a title that fits stays centred.
TEST_F(GridWindow, ATitleWiderThanItsColumnShowsItsBeginningCutAtTheRight) {
    openWindow();
    QHeaderView* header = grid()->horizontalHeader();
    const int profit = column("DEF_PROFIT");   // "預估毛利(%)"
    // Resizes the section, lets the header lay itself out, then grabs only that section. The left
    // edge is asked for after the resize, so each image starts at the column's own first pixel.
    const auto drawnAt = [&](int width) {
        header->resizeSection(profit, width);
        QApplication::processEvents();
        return header->grab(QRect(header->sectionViewportPosition(profit), 0, width, header->height())).toImage();
    };
    // Counts the dark pixels in the columns from "from" up to but not including "to". The two rows
    // at the top and at the bottom are left out, so that lines drawn along the edges do not count
    // as text.
    const auto inked = [](const QImage& image, int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x)
            for (int y = 2; y < image.height() - 2; ++y) n += qGray(image.pixel(x, y)) < 96;
        return n;
    };
    // The widths are derived from the header's own font, so the cases hold whatever font the
    // machine has. If the title measures 80 pixels, the pairs are 40 and 52, then 60 and 72, all
    // too narrow for it.
    const int full = header->fontMetrics().horizontalAdvance(QStringLiteral("預估毛利(%)"));
    const struct {
        int narrow, wide;   // both narrower than the title
    } cases[] = {{full / 2, full / 2 + 12}, {full - 20, full - 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        const QImage narrow = drawnAt(c.narrow);
        const QImage wide = drawnAt(c.wide);
        // With a narrow width of 40 the pixel columns 0 to 33 are compared, which leaves out the
        // part where the cut and the border differ between the two widths.
        const int shown = c.narrow - 6;   // the label, short of the padding and the border at the right
        EXPECT_GT(inked(narrow, 0, 8), 0) << "the title's beginning is at the left";
        int differing = 0;
        // A title that was centred or aligned right would shift when the column widens, and the
        // same pixel columns would then differ.
        for (int x = 0; x < shown; ++x)
            for (int y = 0; y < narrow.height(); ++y) differing += narrow.pixel(x, y) != wide.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
    // A fitting title is centred: four more pixels move it by two.
    const QImage a = drawnAt(full + 40), b = drawnAt(full + 44);
    // Finds the first pixel column with ink in each image. The width check ends the search if
    // nothing was drawn. With 40 spare pixels the title starts about 20 further in, with 44 about
    // 22.
    int leftA = 0, leftB = 0;
    while (leftA < a.width() && inked(a, leftA, leftA + 1) == 0) ++leftA;
    while (leftB < b.width() && inked(b, leftB, leftB + 1) == 0) ++leftB;
    EXPECT_EQ(leftB - leftA, 2);
}

TEST_F(GridWindow, ANewRowGetsItsDefaultsAndTheGroupOfTheSelectedNode) {
    openWindow();
    clickNode("A101");
    // Clearing the shared group first proves that the insert takes it from the selected node and
    // writes it back, rather than relying on what the click left there.
    shared.SelGrpId.clear();
    action("N1")->trigger();
    plat::ClientDataSet* c = cds();
    ASSERT_EQ(c->state(), State::Insert);
    EXPECT_EQ(grid()->currentIndex().row(), 3);   // the last row
    EXPECT_EQ(c->asString("PD_GRPID"), QStringLiteral("A101"));
    EXPECT_EQ(shared.SelGrpId, QStringLiteral("A101"));
    EXPECT_EQ(c->asString("TAX_KIND"), QStringLiteral("應稅"));
    for (const char* f : {"DEF_PROFIT", "D_PROFIT1", "D_PROFIT2", "D_PROFIT3", "D_PROFIT4", "D_PROFIT5"}) {
        // The null check goes with the value check, so that a default of zero is told apart from a
        // field that was never set.
        EXPECT_FALSE(c->isNull(f)) << f;
        EXPECT_EQ(c->asFloat(f), 0.0) << f;
    }
    for (const char* f : {"DIS_YN", "SUBSIDY_YN", "LOCAL_SUBSIDY_YN"}) EXPECT_EQ(c->asString(f), "N") << f;
    // These stay unset until the user or the post fills them. D_PROFIT6 is not one of the profits
    // that default to zero, and it is still empty after the row is stored.
    for (const char* f : {"PD_ITEMID", "PD_ITEMNAME", "M_SHOW", "D_PROFIT6", "COST_RATE", "CHG_USER", "SORT_ORD"})
        EXPECT_TRUE(c->isNull(f)) << f;

    // Typed into the grid, the row reaches the database when it is left.
    typeCell(QStringLiteral("0100"));
    // The key goes to the open editor, so this one move has to commit the cell, post the row and
    // leave it.
    sendKey(grid()->inplaceEditor(), Qt::Key_Up);
    EXPECT_EQ(c->state(), State::Browse);
    EXPECT_EQ(dbText("0100", "PD_GRPID"), QStringLiteral("A101"));
    EXPECT_EQ(dbText("0100", "CHG_DATE"), TodayText());
    EXPECT_EQ(dbText("0100", "D_PROFIT6"), QString());
    EXPECT_TRUE(msgs.shown.isEmpty());
}

// An empty grid has no cell to type into: the first character starts a new row (its
// defaults, the insert right) and goes into the cell.
TEST_F(GridWindow, TypingIntoAnEmptyGridStartsANewRow) {
    openWindow();
    clickNode("A102");
    plat::ClientDataSet* c = cds();
    ASSERT_EQ(c->recordCount(), 0);
    typeCell(QStringLiteral("0200"));
    ASSERT_EQ(c->state(), State::Insert);
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    EXPECT_EQ(grid()->currentFieldName(), QStringLiteral("PD_ITEMID"));
    auto* editor = qobject_cast<QLineEdit*>(grid()->inplaceEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("0200"));
    EXPECT_EQ(c->asString("PD_GRPID"), QStringLiteral("A102"));
    EXPECT_EQ(c->asString("TAX_KIND"), QStringLiteral("應稅"));
    // The commit comes before the post because the last typed text is still in the editor and not
    // yet in the record.
    ASSERT_TRUE(grid()->commitEditor());
    c->post();
    EXPECT_EQ(dbText("0200", "PD_GRPID"), QStringLiteral("A102"));
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();

    // Without the insert right the key is refused like any other way of adding a row.
    destroyWindow();
    // The second value is the insert right, the third the edit right and the fourth the delete
    // right, as the refusals in these tests show. They are written while no window is open, so
    // that the next one starts with them.
    writeRights(1, 0, 1, 1);
    openWindow();
    clickNode("A201");
    ASSERT_EQ(cds()->recordCount(), 0);
    // Sent directly and not through typeCell, which would fail the test because no editor opens
    // here.
    sendKey(grid(), Qt::Key_unknown, QStringLiteral("9"));
    EXPECT_EQ(msgs.texts(), QStringList{Denied});
    EXPECT_EQ(cds()->recordCount(), 0);
    EXPECT_EQ(cds()->state(), State::Browse);
    EXPECT_EQ(grid()->inplaceEditor(), nullptr);
}

// The new row already holds its defaults, but these do not count as something the user entered.
// Leaving it takes the count from 4 back to 3 and leaves no change waiting.
TEST_F(GridWindow, LeavingAnUntouchedNewRowDropsItWithoutAMessage) {
    openWindow();
    clickNode("A101");
    action("N1")->trigger();
    leaveRow();
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->changeCount(), 0);
    EXPECT_TRUE(msgs.shown.isEmpty());
}

// One pair of values for the rule: "typed" goes into SUBSIDY_YN through the grid, and "local" is
// already stored in LOCAL_SUBSIDY_YN when the window opens.
struct SubsidyCase {
    const char* typed;
    const char* local;
    bool refused;
};

class SubsidyRule : public GridWindow, public ::testing::WithParamInterface<SubsidyCase> {};

TEST_P(SubsidyRule, RefusesOnlyAnExactYInBothFields) {
    const SubsidyCase p = GetParam();
    // Stored before the window opens, so that the row is loaded with this value and the rule meets
    // it at the post.
    db->exec(QStringLiteral("update PROD_ITEM set LOCAL_SUBSIDY_YN = ? where PD_ITEMID = '0001'"),
             {QString::fromLatin1(p.local)});
    openWindow();
    clickNode("A101");
    clickCell(0, "SUBSIDY_YN");
    typeCell(QString::fromLatin1(p.typed));
    leaveRow();
    if (p.refused) {
        ASSERT_EQ(msgs.shown.size(), 1);
        EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Plain);
        EXPECT_EQ(msgs.shown[0].text, QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!"));
        // A refused post loses nothing: the row stays current and in edit with the typed value,
        // while the database keeps the old value and the old change date.
        EXPECT_EQ(cds()->state(), State::Edit);
        EXPECT_EQ(cds()->asString("SUBSIDY_YN"), QString::fromLatin1(p.typed));
        EXPECT_EQ(grid()->currentIndex().row(), 0);
        EXPECT_EQ(dbText("0001", "SUBSIDY_YN"), QStringLiteral("N"));
        EXPECT_EQ(dbText("0001", "CHG_DATE"), QStringLiteral("2024/01/02"));
    } else {
        EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
        EXPECT_EQ(dbText("0001", "SUBSIDY_YN"), QString::fromLatin1(p.typed));
        EXPECT_EQ(dbText("0001", "CHG_DATE"), TodayText());
    }
}

// The comparison is case sensitive. "Y" with "Y" is refused, but "y" with "Y" passes, and the
// small letter is stored as typed.
INSTANTIATE_TEST_SUITE_P(Pairs, SubsidyRule,
                         ::testing::Values(SubsidyCase{"Y", "Y", true}, SubsidyCase{"y", "Y", false},
                                           SubsidyCase{"Y", "y", false}, SubsidyCase{"Y", "N", false}));

TEST_F(GridWindow, EveryPostRewritesTheChangeDateButAnUnchangedRowIsNotPosted) {
    openWindow();
    clickNode("A101");
    // Opened and left without a change: a cancel.
    clickCell(0, "PD_ITEMNAME");
    // The "x" opens the editor and Escape throws it away before it reaches the record. The move
    // that follows has nothing to post, so 0001 keeps its date.
    sendKey(grid(), Qt::Key_unknown, QStringLiteral("x"));
    sendKey(grid()->inplaceEditor(), Qt::Key_Escape);
    leaveRow();
    EXPECT_EQ(dbText("0001", "CHG_DATE"), QStringLiteral("2024/01/02"));

    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("奶茶"));
    leaveRow();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("奶茶"));
    EXPECT_EQ(dbText("0002", "CHG_DATE"), TodayText());
    EXPECT_EQ(dbText("0001", "CHG_DATE"), QStringLiteral("2024/01/02"));
    EXPECT_EQ(cds()->changeCount(), 0);
}

TEST_F(GridWindow, TextsOverTheFieldWidthAreCutOnBig5CharacterBoundaries) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    typeCell(QStringLiteral("a一二三四五六七八九十"));   // 21 bytes in code page 950, width 20
    leaveRow();
    // "a" takes 1 byte and each Chinese character 2, so nine of them make 19 bytes. The tenth
    // would need bytes 20 and 21, and it is dropped whole rather than split at byte 20.
    EXPECT_EQ(dbText("0001", "PD_ITEMNAME"), QStringLiteral("a一二三四五六七八九"));
    clickCell(1, "MCH_NO");
    typeCell(QStringLiteral("12號34"));   // 6 bytes, width 5
    leaveRow();
    // The text is only 5 characters long, so a limit counted in characters would let it through.
    // In bytes it is 1+1+2+1+1 = 6, and dropping the last digit fits the width exactly.
    EXPECT_EQ(dbText("0002", "MCH_NO"), QStringLiteral("12號3"));
}

TEST_F(GridWindow, DeleteAsksFirstThenChecksProductsAndRemovesTheRowAtOnce) {
    // Makes 0001 the one minor category in use, so the same command is refused on the first row
    // and succeeds on the second.
    db->exec(QStringLiteral("insert into PRODUCT (PD_NO, PD_NAME, PD_ITEMID) values ('P1', '綠茶瓶', '0001')"));
    openWindow();
    clickNode("A101");

    // No: nothing.
    msgs.answers = {false};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{DeleteQuestion});
    EXPECT_TRUE(dbHas("0001"));

    // Used by a product: the warning, the row stays.
    msgs.clear();
    msgs.answers = {true};
    action("N2")->trigger();
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Warning);
    EXPECT_EQ(msgs.shown[1].text, QStringLiteral("該分類已被商品使用..!"));
    EXPECT_TRUE(dbHas("0001"));
    EXPECT_EQ(cds()->recordCount(), 3);

    // Unused: gone from the database at once.
    clickCell(1, "PD_ITEMID");
    msgs.clear();
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{DeleteQuestion});
    EXPECT_FALSE(dbHas("0002"));
    EXPECT_EQ(cds()->recordCount(), 2);
    // No change is left waiting, which shows that the delete was applied at once and not only
    // marked in the record set.
    EXPECT_EQ(cds()->changeCount(), 0);
}

TEST_F(GridWindow, WithoutTheDeleteRightTheQuestionComesFirstThenTheRefusal) {
    writeRights(1, 1, 1, 0);
    openWindow();
    clickNode("A101");
    msgs.answers = {false};
    // The right is checked only after a Yes, so answering No shows the question and no refusal,
    // even for a user who may not delete.
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{DeleteQuestion});   // No checks no right
    msgs.clear();
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), (QStringList{DeleteQuestion, Denied}));
    EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Plain);
    EXPECT_TRUE(dbHas("0001"));
    // The grid's own Ctrl+Delete goes the same way.
    msgs.clear();
    msgs.answers = {true};
    // The shortcut belongs to the grid, so the grid needs the keyboard. Below, value(1) gives an
    // empty text if there was no second message, and the test then fails without reading past the
    // list.
    grid()->setFocus();
    sendKey(grid(), Qt::Key_Delete, {}, Qt::ControlModifier);
    EXPECT_EQ(msgs.texts().value(1), Denied);
    EXPECT_TRUE(dbHas("0001"));
}

// Three ways in are tried: the menu command, a character typed into a cell and the Insert key.
// Each gives one refusal and leaves the record set browsing, with no editor and no extra row.
TEST_F(GridWindow, WithoutTheInsertOrEditRightNothingOfTheRowChanges) {
    writeRights(1, 0, 0, 1);
    openWindow();
    clickNode("A101");
    action("N1")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{Denied});
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->state(), State::Browse);
    msgs.clear();
    clickCell(0, "PD_ITEMNAME");
    sendKey(grid(), Qt::Key_unknown, QStringLiteral("x"));
    EXPECT_EQ(msgs.texts(), QStringList{Denied});
    EXPECT_EQ(grid()->inplaceEditor(), nullptr);
    EXPECT_EQ(cds()->state(), State::Browse);
    msgs.clear();
    sendKey(grid(), Qt::Key_Insert);
    EXPECT_EQ(msgs.texts(), QStringList{Denied});
    EXPECT_EQ(cds()->recordCount(), 3);
}

// With no node clicked the record set has never been opened. The insert reports that straight
// away, while the delete asks its question first and fails only after the Yes.
TEST_F(GridWindow, PopupCommandsBeforeAnySelectionMeetTheClosedRecordSet) {
    openWindow();
    const QString closed = QStringLiteral("CDS_PDITEM: Cannot perform this operation on a closed dataset.");
    action("N1")->trigger();
    EXPECT_EQ(msgs.texts(), QStringList{closed});
    msgs.clear();
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), (QStringList{DeleteQuestion, closed}));
}

// Here the node was clicked, so the record set is open but has no rows. That gives a different
// error from the closed one.
TEST_F(GridWindow, DeleteOnAnEmptyGridMeetsTheEmptyRecordSet) {
    openWindow();
    clickNode("A102");
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(),
              (QStringList{DeleteQuestion, QStringLiteral("CDS_PDITEM: Cannot perform this operation on an empty dataset.")}));
}

// The row was never stored, so the delete only cancels the insert: the count goes from 4 back to 3
// and no product warning or error follows the question.
TEST_F(GridWindow, DeletingARowStillBeingInsertedAbandonsIt) {
    openWindow();
    clickNode("A101");
    action("N1")->trigger();
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->state(), State::Browse);
    EXPECT_EQ(msgs.texts(), QStringList{DeleteQuestion});
}

// A change the database refuses is reported, and does not block the changes after it.
TEST_F(GridWindow, ARefusedChangeIsReportedReloadedAndLaterChangesStillReachTheDatabase) {
    openWindow();
    clickNode("A101");
    // Changes the stored row after the window has loaded it, as another workstation would, so the
    // window's copy is out of date when it tries to save.
    renameElsewhere(QStringLiteral("0002"));

    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("我改的"));
    leaveRow();
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Warning);
    EXPECT_TRUE(msgs.shown[0].text.contains(QStringLiteral("沒有存入資料庫"))) << msgs.shown[0].text.toStdString();
    EXPECT_TRUE(msgs.shown[0].text.contains(QStringLiteral("其他工作站"))) << msgs.shown[0].text.toStdString();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("別台改"));
    // The grid shows what the database holds; the move the user asked for still happens,
    // and the header keeps its texts.
    plat::ClientDataSet* c = cds();
    // The refused change must not stay in the record set, or it would be sent again with the next
    // post and refused again.
    EXPECT_EQ(c->changeCount(), 0);
    EXPECT_EQ(c->state(), State::Browse);
    const int name = c->fieldIndex(QStringLiteral("PD_ITEMNAME"));
    EXPECT_EQ(plat::valueToText(c->rowValue(1, name)), QStringLiteral("別台改"));
    EXPECT_EQ(ds()->data(ds()->index(1, column("PD_ITEMNAME")), Qt::DisplayRole).toString(),
              QStringLiteral("別台改"));
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    EXPECT_EQ(c->recNo(), 0);
    // The current row is now 0001, whose name is 綠茶, so the header was not refilled from it by the
    // reload or the move.
    EXPECT_EQ(w->Edit2()->text(), QStringLiteral("紅茶"));

    // The next change goes through.
    msgs.clear();
    clickCell(2, "PD_ITEMNAME");
    typeCell(QStringLiteral("新烏龍"));
    leaveRow();
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbText("0003", "PD_ITEMNAME"), QStringLiteral("新烏龍"));
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("別台改"));
}

TEST_F(GridWindow, ARefusedDeleteIsReportedAndTheRowComesBack) {
    openWindow();
    clickNode("A101");
    renameElsewhere(QStringLiteral("0001"));
    msgs.answers = {true};
    action("N2")->trigger();
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[1].kind, plat::Messages::Kind::Warning);
    EXPECT_TRUE(dbHas("0001"));
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->changeCount(), 0);
}

// The second row is used on purpose: had the reload simply gone back to the first row, the same
// check on 0001 would still have passed.
TEST_F(GridWindow, ARefusedDeleteMakesTheRowThatCameBackCurrent) {
    openWindow();
    clickNode("A101");
    clickCell(1, "PD_ITEMNAME");
    renameElsewhere(QStringLiteral("0002"));
    msgs.answers = {true};
    action("N2")->trigger();
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_TRUE(dbHas("0002"));
    EXPECT_EQ(cds()->asString("PD_ITEMID"), QStringLiteral("0002"));
    EXPECT_EQ(grid()->currentIndex().row(), 1);
}

// A code typed over and not posted is not the row the delete removes.
TEST_F(GridWindow, DeletingARowWhoseCodeIsBeingTypedOverChecksTheStoredCode) {
    db->exec(QStringLiteral("insert into PRODUCT (PD_NO, PD_NAME, PD_ITEMID) values ('P1', '綠茶瓶', '0001')"));
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMID");
    typeCell(QStringLiteral("X9"));
    // The commit puts "X9" into the record without posting it, so the record and the database now
    // hold different codes. A product check on "X9" would find nothing, and the delete would go
    // on.
    ASSERT_TRUE(grid()->commitEditor());
    ASSERT_EQ(cds()->state(), State::Edit);
    msgs.answers = {true};
    action("N2")->trigger();
    EXPECT_EQ(msgs.texts(), (QStringList{DeleteQuestion, QStringLiteral("該分類已被商品使用..!")}));
    EXPECT_TRUE(dbHas("0001"));
    EXPECT_FALSE(dbHas("X9"));
}

TEST_F(GridWindow, ClickingAnotherMidCategoryPostsTheEditInProgress) {
    openWindow();
    clickNode("A101");
    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("我改的"));
    clickNode("A102");
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("我改的"));
    EXPECT_EQ(dbText("0002", "CHG_DATE"), TodayText());
    // A102 has no minor categories, so a count of 0 shows that the grid really changed over after
    // the post.
    EXPECT_EQ(cds()->recordCount(), 0);
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A102")->text(0));
}

// A major category locks the grid: an edit left open in it would be stranded there, so it
// is posted first as for a mid category, and a refused post keeps the old selection.
TEST_F(GridWindow, ClickingAMajorCategoryPostsTheEditInProgressFirst) {
    // Prepares the second half of the test: with this Y stored, a Y typed into SUBSIDY_YN of 0003
    // is refused at the post.
    db->exec(QStringLiteral("update PROD_ITEM set LOCAL_SUBSIDY_YN = 'Y' where PD_ITEMID = '0003'"));
    openWindow();
    clickNode("A101");
    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("我改的"));
    clickNode("A1");
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("我改的"));
    EXPECT_EQ(cds()->state(), State::Browse);
    EXPECT_EQ(grid()->inplaceEditor(), nullptr);
    EXPECT_FALSE(grid()->isEnabled());
    // The major category only locks the grid. The three rows of A101 stay loaded in it.
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A1")->text(0));

    clickNode("A101");
    clickCell(2, "SUBSIDY_YN");
    typeCell(QStringLiteral("Y"));
    clickNode("A1");
    // The order matters to the user: first why the row was refused, then that the category cannot
    // change until it is corrected or discarded.
    EXPECT_EQ(msgs.texts(), (QStringList{QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!"), PendingRow}));
    EXPECT_EQ(w->bsSkinTreeView1()->currentItem(), node("A101"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A101")->text(0));
    EXPECT_TRUE(grid()->isEnabled());
    EXPECT_EQ(shared.SelLevel, 1);
    EXPECT_EQ(cds()->state(), State::Edit);
}

// A refusal by the database differs from one by the record rules. Here the edit is dropped after
// one warning and the click goes on; where a rule refuses the post, the edit stays and the old
// node is kept.
TEST_F(GridWindow, AnEditTheDatabaseRefusesOnTheWayToAnotherMidCategoryIsReported) {
    openWindow();
    clickNode("A101");
    renameElsewhere(QStringLiteral("0002"));
    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("我改的"));
    clickNode("A102");
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Warning);
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("別台改"));
    // The user was told; the click still goes where it was meant to.
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A102")->text(0));
    EXPECT_EQ(cds()->recordCount(), 0);
    EXPECT_EQ(cds()->changeCount(), 0);
}

TEST_F(GridWindow, AnEditWhosePostIsRefusedKeepsTheOldMidCategoryAndSaysHowToGoOn) {
    db->exec(QStringLiteral("update PROD_ITEM set LOCAL_SUBSIDY_YN = 'Y' where PD_ITEMID = '0002'"));
    openWindow();
    clickNode("A101");
    clickCell(1, "SUBSIDY_YN");
    typeCell(QStringLiteral("Y"));
    clickNode("A102");
    ASSERT_EQ(msgs.texts().size(), 2) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(msgs.texts()[0], QStringLiteral("<補助款>與<土地補助> 兩個欄位不可同時使用...!!!"));
    EXPECT_EQ(msgs.texts()[1], PendingRow);
    EXPECT_EQ(w->bsSkinTreeView1()->currentItem(), node("A101"));
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A101")->text(0));
    EXPECT_EQ(cds()->recordCount(), 3);
    EXPECT_EQ(cds()->state(), State::Edit);
    EXPECT_EQ(cds()->asString("SUBSIDY_YN"), QStringLiteral("Y"));
    // Once the row is right, the click goes through and the change is stored.
    msgs.clear();
    // The record is still in edit after the refusal, so these calls change that same pending row,
    // and the next click posts it.
    cds()->setAsString(QStringLiteral("SUBSIDY_YN"), QStringLiteral("N"));
    cds()->setAsString(QStringLiteral("PD_ITEMNAME"), QStringLiteral("改好了"));
    clickNode("A102");
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("改好了"));
    EXPECT_EQ(cds()->recordCount(), 0);
}

// A new row the user typed a name into but gave no code: the click says what is wrong and
// how to go on; Esc in the grid discards the row and the next click goes through.
TEST_F(GridWindow, AUsersNewRowWithoutCodeBlocksTheClickUntilCorrectedOrDiscarded) {
    openWindow();
    clickNode("A101");
    action("N1")->trigger();
    ASSERT_EQ(cds()->state(), State::Insert);
    // The new row follows the three sample rows, so its index is 3. Going straight to the name
    // column leaves the code empty.
    grid()->setCurrentIndex(grid()->model()->index(3, column("PD_ITEMNAME")));
    typeCell(QStringLiteral("無代號"));
    clickNode("A102");
    // The missing code and the advice on how to go on come in one message here, while the subsidy
    // rule gives two.
    ASSERT_EQ(msgs.texts().size(), 1) << msgs.texts().join('|').toStdString();
    EXPECT_TRUE(msgs.texts()[0].startsWith(QStringLiteral("Field '分類代號' must have a value")));
    EXPECT_TRUE(msgs.texts()[0].contains(PendingRow)) << msgs.texts()[0].toStdString();
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A101")->text(0));
    EXPECT_EQ(cds()->state(), State::Insert);
    EXPECT_EQ(cds()->asString("PD_ITEMNAME"), QStringLiteral("無代號"));

    msgs.clear();
    grid()->setFocus();
    sendKey(grid(), Qt::Key_Escape);
    EXPECT_EQ(cds()->state(), State::Browse);
    clickNode("A102");
    EXPECT_TRUE(msgs.shown.isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(w->bsSkinStdLabel1()->text(), node("A102")->text(0));
    EXPECT_FALSE(dbHas(QString()));
    // The total also catches a row stored under some unexpected code, which the lookup by code
    // would miss.
    EXPECT_EQ(db->query(QStringLiteral("select count(*) from PROD_ITEM"), {}).rows[0][0].toInt(), 3);
}

// Another workstation deleted the mid category this window shows: a minor category saved
// under it, from the header or typed into the grid, is refused with the reason and nothing
// is stored. Before, it was stored under a mid category no tree reaches any more.
TEST_F(GridWindow, AMinorCategoryUnderAMidCategoryDeletedElsewhereIsRefused) {
    openWindow();
    clickNode("A102");
    // The node is deleted after the window has loaded its tree, so it can still be clicked and
    // saved under.
    db->exec(QStringLiteral("DELETE FROM PROD_HIITEM WHERE PD_GRPID = 'A102'"));

    w->Edit1()->setText(QStringLiteral("CC100"));
    w->Edit2()->setText(QStringLiteral("新品"));
    w->SpeedButton1()->click();
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Warning);
    EXPECT_TRUE(msgs.texts()[0].contains(QStringLiteral("所屬中分類已被其他工作站刪除"))) << msgs.texts()[0].toStdString();
    EXPECT_FALSE(dbHas("CC100"));

    msgs.clear();
    // The second way in: the grid is empty, so the new row is row 0 and leaveRow sends Down, which
    // has to try the post although there is no row below.
    action("N1")->trigger();
    typeCell(QStringLiteral("CC101"));
    leaveRow();
    ASSERT_EQ(msgs.shown.size(), 1) << msgs.texts().join('|').toStdString();
    EXPECT_TRUE(msgs.texts()[0].contains(QStringLiteral("所屬中分類已被其他工作站刪除")));
    EXPECT_FALSE(dbHas("CC101"));
    // The refused row is also taken out of the record set, so the grid does not go on showing a
    // row that was never stored.
    EXPECT_FALSE(cds()->locate(QStringLiteral("PD_ITEMID"), QStringLiteral("CC101")));
    EXPECT_EQ(cds()->changeCount(), 0);
}

TEST_F(GridWindow, EnterInACellMovesToTheNextCellAndOnToTheNextRowAtTheEnd) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    typeCell(QStringLiteral("新"));
    sendKey(grid()->inplaceEditor(), Qt::Key_Return, QStringLiteral("\r"));
    QApplication::processEvents();   // the Tab the window makes of the Enter
    EXPECT_EQ(grid()->inplaceEditor(), nullptr);
    EXPECT_EQ(grid()->currentColumn(), column("M_SHOW"));
    EXPECT_EQ(cds()->asString("PD_ITEMNAME"), QStringLiteral("新"));
    // Enter on this last column has to wrap to the first cell of the next row. That leaves row 0,
    // which posts the name typed earlier.
    grid()->setCurrentColumn(column("COST_RATE"));
    grid()->setFocus();
    sendKey(grid(), Qt::Key_Return, QStringLiteral("\r"));
    QApplication::processEvents();
    EXPECT_EQ(grid()->currentIndex().row(), 1);
    EXPECT_EQ(grid()->currentColumn(), 0);
    EXPECT_EQ(dbText("0001", "PD_ITEMNAME"), QStringLiteral("新"));
}

class Unstorable : public GridWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(Unstorable, ATextCodePage950CannotHoldIsNeverLostSilently) {
    openWindow();
    clickNode("A101");
    clickCell(0, "PD_ITEMNAME");
    typeCell(QStringLiteral("茶"));
    // The text is inserted in one piece because typeCell sends one QChar at a time, and the emoji
    // takes two, so it would arrive in halves.
    qobject_cast<QLineEdit*>(grid()->inplaceEditor())->insert(QString::fromUtf8(GetParam()));   // as pasted
    leaveRow();
    // The test accepts either outcome of the move, with the editor still open or already closed.
    // The first Escape closes an open editor and the second gives up the row's changes.
    if (grid()->inplaceEditor()) sendKey(grid()->inplaceEditor(), Qt::Key_Escape);
    sendKey(grid(), Qt::Key_Escape);
    EXPECT_FALSE(msgs.shown.isEmpty());
    // On an empty list value(0) gives a default entry, so a missing message fails the test without
    // crashing it.
    EXPECT_EQ(msgs.shown.value(0).kind, plat::Messages::Kind::Error);
    EXPECT_TRUE(msgs.shown.value(0).text.contains(QStringLiteral("950"))) << msgs.shown.value(0).text.toStdString();
    EXPECT_EQ(dbText("0001", "PD_ITEMNAME"), QStringLiteral("綠茶"));
    EXPECT_EQ(cds()->changeCount(), 0);
    // Whatever became of it, the next change goes through.
    msgs.clear();
    clickCell(1, "PD_ITEMNAME");
    typeCell(QStringLiteral("奶茶"));
    leaveRow();
    EXPECT_EQ(dbText("0002", "PD_ITEMNAME"), QStringLiteral("奶茶"));
}

INSTANTIATE_TEST_SUITE_P(Texts, Unstorable, ::testing::Values("们", "😀", "\xc3\xa9"));

TEST_F(GridWindow, ThePopupMenuActsOnTheRowWithWhatWasTyped) {
    openWindow();
    clickNode("A101");
    action("N1")->trigger();
    typeCell(QStringLiteral("0100"));
    // visualRect gives viewport coordinates, so the event goes to the viewport and only its global
    // position is converted.
    const QPoint at = grid()->visualRect(ds()->index(3, 0)).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid()->viewport(), &e);
    EXPECT_TRUE(menu("bsSkinPopupMenu1")->isVisible());
    menu("bsSkinPopupMenu1")->hide();
    action("N1")->trigger();   // posts the typed row before the next one starts
    EXPECT_EQ(dbText("0100", "PD_GRPID"), QStringLiteral("A101"));
    EXPECT_EQ(cds()->state(), State::Insert);
    // Three sample rows, the posted 0100 and the new row being inserted make five.
    EXPECT_EQ(cds()->recordCount(), 5);
}

} // namespace
