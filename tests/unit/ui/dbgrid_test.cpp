// The data-aware grid alone, over a record set on PROD_ITEM of a fresh database, driven
// with real key and mouse events. Every post is applied, so the database shows what the
// grid's commands did.
#include "TestDatabase.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/DataSource.h"
#include "platform/recordset/Provider.h"
#include "platform/core/Errors.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/ScriptedMessages.h"
#include "platform/ui/Skin.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// The sort by PD_ITEMID is what lets the tests name rows by index: the seeded ids count up from
// 0001, so row 0 is "0001" and row 5 is "0006". PD_GRPID is selected but gets no grid column.
const QString kSelect = QStringLiteral(
    "SELECT PD_ITEMID, PD_ITEMNAME, M_SHOW, DEF_PROFIT, PD_GRPID FROM PROD_ITEM "
    "WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID");

// Describes the five fields in the order of the select list. The labels matter to the tests,
// because a grid column without its own title shows the field's label.
plat::FieldDefs fields() {
    using T = plat::FieldType;
    auto def = [](const char* n, T t, int size, const char* label, bool required = false) {
        plat::FieldDef f;
        f.name = QString::fromLatin1(n);
        f.type = t;
        f.size = size;
        f.displayLabel = QString::fromUtf8(label);
        f.required = required;
        return f;
    };
    return {def("PD_ITEMID", T::String, 10, "分類代號", true), def("PD_ITEMNAME", T::String, 20, "分類名稱"),
            def("M_SHOW", T::String, 1, "前台顯示"), def("DEF_PROFIT", T::Float, 0, "預估毛利(%)"),
            def("PD_GRPID", T::String, 10, "")};
}

// The events are delivered directly to the widget and handled before the call returns, so a test
// can check the result on its next line. The release goes to the same widget even when the press
// ended an edit, so the widget has to outlive its own key press.
void sendKey(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void typeText(QWidget* w, const QString& text) {
    // The key code says nothing here, so the grid and its editors have to go by the event's text.
    // Every character is sent to the same widget, also after the first one has opened an editor.
    for (QChar c : text) sendKey(w, Qt::Key_unknown, QString(c));
}

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports the buttons still held after the event, so a release names its button as the
    // cause but holds none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint pos) {
    mouse(w, QEvent::MouseButtonPress, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}

class GridTest : public ::testing::Test {
protected:
    // The members form a chain from the database up to the grid: connection, query, provider,
    // record set, data source, grid. The objects are built on pointers to the one before, so they
    // are created in this order and taken down in reverse.
    TestDatabase db;
    plat::Connection conn;
    std::unique_ptr<plat::SqlDataSet> src;
    std::unique_ptr<plat::Provider> dsp;
    std::unique_ptr<plat::ClientDataSet> cds;
    std::unique_ptr<plat::DataSource> ds;
    std::unique_ptr<plat::DBGrid> grid;
    plat::ScriptedMessages msgs;
    // The names of the record set's handlers in the order they ran. Tests compare the whole list,
    // so an extra or missing call fails as well as a wrong order.
    QStringList events;
    int cellClicks = 0;
    QList<int> titleClicks;
    QString typed;

    // Derived fixtures set this in their constructors, which run before SetUp reads it to seed the
    // table.
    int rows = 3;

    // Builds the whole chain over a seeded table. The rows go in before the record set is opened,
    // and the grid is attached and shown before that too, so it takes up the rows through the same
    // notice of an opening that it gets later on.
    void SetUp() override {
        seed(rows);
        conn.open(db.params());
        src = std::make_unique<plat::SqlDataSet>(&conn, QStringLiteral("SQL_PDITEM"));
        dsp = std::make_unique<plat::Provider>(src.get(), QStringLiteral("DSP_PDITEM"));
        cds = std::make_unique<plat::ClientDataSet>(QStringLiteral("CDS_PDITEM"));
        cds->setFieldDefs(fields());
        cds->setProvider(dsp.get());
        cds->setCommandText(kSelect);
        cds->setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
        cds->BeforeEdit = [this](plat::ClientDataSet&) { events << "BeforeEdit"; };
        cds->BeforeInsert = [this](plat::ClientDataSet&) { events << "BeforeInsert"; };
        cds->BeforePost = [this](plat::ClientDataSet&) { events << "BeforePost"; };
        // Applying right after a post carries the change to the database at once, which is why the
        // tests can check a post with dbValue. The delete handler below does the same for removed
        // rows.
        cds->AfterPost = [this](plat::ClientDataSet& c) { events << "AfterPost"; c.applyUpdates(0); };
        cds->BeforeDelete = [this](plat::ClientDataSet&) { events << "BeforeDelete"; };
        cds->AfterDelete = [this](plat::ClientDataSet& c) { events << "AfterDelete"; c.applyUpdates(0); };
        // A cancelled row must leave no pending change behind that a later post would apply with
        // its own.
        cds->AfterCancel = [this](plat::ClientDataSet& c) { events << "AfterCancel"; c.cancelUpdates(); };
        ds = std::make_unique<plat::DataSource>(cds.get(), QStringLiteral("DS_PDITEM"));
        // The second member is the title, left empty here so that the field's label is used. The
        // last one is the pick list: M_SHOW gets Y and N and is therefore edited in a drop-down,
        // the others in a plain line.
        plat::GridColumn id{QStringLiteral("PD_ITEMID"), {}, 72, {}};
        plat::GridColumn name{QStringLiteral("PD_ITEMNAME"), {}, 120, {}};
        plat::GridColumn show{QStringLiteral("M_SHOW"), {}, 64, {QStringLiteral("Y"), QStringLiteral("N")}};
        plat::GridColumn profit{QStringLiteral("DEF_PROFIT"), {}, 64, {}};
        ds->setColumns({id, name, show, profit});

        // Questions and errors go to the scripted object instead of a dialog, which would wait for
        // a user. A question without a prepared answer fails the test.
        plat::Messages::setInstance(&msgs);
        msgs.onUnanswered = [](const QString& t) { ADD_FAILURE() << "unanswered: " << t.toStdString(); };
        grid = std::make_unique<plat::DBGrid>();
        grid->setDataSource(ds.get());
        grid->OnCellClick = [this] { ++cellClicks; };
        grid->OnTitleClick = [this](int c) { titleClicks << c; };
        grid->resize(500, 200);
        grid->show();
        grid->activateWindow();
        grid->setFocus();
        cds->open();
        // Lets the pending layout and paint events run, so that the cells have their places before
        // a test asks for one.
        QApplication::processEvents();
    }

    // Goes from the grid down to the connection, so that no object is left holding a pointer to
    // one already gone. The scripted messages are unhooked as well, since they end with the
    // fixture.
    void TearDown() override {
        grid.reset();
        ds.reset();
        cds.reset();
        dsp.reset();
        src.reset();
        conn.close();
        plat::Messages::setInstance(nullptr);
    }

    // Ids are padded to four digits, so number 7 becomes "0007" and the text order equals the
    // numeric order. All rows share group G1, the flag Y and a profit of 10.
    void seed(int n) {
        for (int i = 1; i <= n; ++i)
            db.exec(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, M_SHOW, DEF_PROFIT, PD_GRPID) "
                                   "values (?, ?, 'Y', 10, 'G1')"),
                    {QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("名稱%1").arg(i)});
    }

    QString dbValue(const QString& id, const char* column) {
        // The column name is put into the statement's text because a parameter can stand for a
        // value but not for a name. The read goes through db and not through conn, the connection
        // the grid's record set uses.
        const plat::ResultSet r = db.query(
            QStringLiteral("select %1 from PROD_ITEM where PD_ITEMID = ?").arg(QString::fromLatin1(column)), {id});
        // A missing row gets its own marker, because a null column already reads as an empty text.
        if (r.rows.isEmpty()) return QStringLiteral("<none>");
        return plat::valueToText(r.rows[0][0]);
    }
    int dbCount() { return int(db.query(QStringLiteral("select count(*) from PROD_ITEM"), {}).rows[0][0].toLongLong()); }

    // Moves by way of the grid, not the record set, so leaving a row here has the same effects as
    // leaving it with a key. A move within the row leaves an edit open.
    void goTo(int row, int col) { grid->setCurrentIndex(ds->index(row, col)); }
    QPoint cellCenter(int row, int col) { return grid->visualRect(ds->index(row, col)).center(); }
    // Typing into the current cell: the first key opens the editor, the rest go to it.
    void typeInto(const QString& text) {
        typeText(grid.get(), text.left(1));
        // When the first key opened no editor the remaining characters are dropped, and are not
        // sent to the grid as further commands.
        if (text.size() > 1 && editorInput()) typeText(editorInput(), text.mid(1));
    }
    // Where the keyboard goes while an editor is open.
    QWidget* editorInput() {
        QWidget* e = grid->inplaceEditor();
        // A drop-down passes its typing through its line edit, so the keys must be sent there.
        // With no editor open the cast fails and the null is returned as it is.
        if (auto* cb = qobject_cast<QComboBox*>(e)) return cb->lineEdit();
        return e;
    }
};

TEST_F(GridTest, ColumnsShowTitlesFromLabelsAndGivenWidths) {
    EXPECT_EQ(ds->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("分類代號"));
    EXPECT_EQ(ds->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("預估毛利(%)"));
    EXPECT_EQ(grid->columnWidth(0), 72);
    EXPECT_EQ(grid->columnWidth(1), 120);
    // Widths survive the reopen of the record set.
    cds->close();
    cds->open();
    EXPECT_EQ(grid->columnWidth(1), 120);
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(GridTest, TypingStartsAnEditAndLeavingTheRowPostsAndApplies) {
    goTo(0, 1);
    typeText(grid.get(), QStringLiteral("新"));
    ASSERT_NE(grid->inplaceEditor(), nullptr);
    // The first key alone puts the record set into editing, before anything is written to the
    // field.
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Edit);
    typeText(editorInput(), QStringLiteral("名"));
    // The typed key replaced the cell's text.
    EXPECT_EQ(qobject_cast<QLineEdit*>(grid->inplaceEditor())->text(), QStringLiteral("新名"));
    sendKey(editorInput(), Qt::Key_Down);
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Browse);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->currentColumn(), 1);
    // The order shows that Down first posts the row and that the apply comes after the post. The
    // database check that follows depends on AfterPost having run.
    EXPECT_EQ(events, (QStringList{"BeforeEdit", "BeforePost", "AfterPost"}));
    EXPECT_EQ(dbValue("0001", "PD_ITEMNAME"), QStringLiteral("新名"));
}

TEST_F(GridTest, LeavingARowWithoutAChangeCancelsInsteadOfPosting) {
    goTo(0, 1);
    // Press, release, double click and release again is the sequence Qt sends for a real double
    // click. It opens the editor without changing the text.
    click(grid->viewport(), cellCenter(0, 1));
    mouse(grid->viewport(), QEvent::MouseButtonDblClick, cellCenter(0, 1));
    mouse(grid->viewport(), QEvent::MouseButtonRelease, cellCenter(0, 1));
    ASSERT_NE(grid->inplaceEditor(), nullptr);
    sendKey(editorInput(), Qt::Key_Down);
    // BeforeEdit without BeforePost: an edit that was opened and left with the same text is
    // cancelled, so no update is sent for it.
    EXPECT_EQ(events, (QStringList{"BeforeEdit", "AfterCancel"}));
    EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(GridTest, EscapeDropsTheTypedTextAndCancelsTheRow) {
    goTo(1, 1);
    typeText(grid.get(), QStringLiteral("X"));
    sendKey(editorInput(), Qt::Key_Escape);
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Browse);
    EXPECT_EQ(cds->asString("PD_ITEMNAME"), QStringLiteral("名稱2"));
    EXPECT_EQ(events, (QStringList{"BeforeEdit", "AfterCancel"}));
    // A second Escape on a browsing grid does nothing.
    sendKey(grid.get(), Qt::Key_Escape);
    // The count is still the two events from the first Escape, so no second cancel was raised.
    EXPECT_EQ(events.size(), 2);
}

TEST_F(GridTest, TabCommitsTheCellAndMovesOnWithoutLeavingTheRow) {
    goTo(0, 1);
    typeText(grid.get(), QStringLiteral("甲"));
    sendKey(editorInput(), Qt::Key_Tab);
    EXPECT_EQ(grid->currentColumn(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Edit);
    // The typed text is in the record set's current row but not posted yet, as the state is still
    // Edit.
    EXPECT_EQ(cds->asString("PD_ITEMNAME"), QStringLiteral("甲"));
    // Tab in the last column goes on to the next row, which posts this one.
    goTo(0, 3);
    sendKey(grid.get(), Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(dbValue("0001", "PD_ITEMNAME"), QStringLiteral("甲"));
}

TEST_F(GridTest, ARefusedPostKeepsTheRowInEditingWithTheTypedValue) {
    // Replaces the fixture's logging handler. The exception thrown here stops the post, and the
    // grid has to take that as a reason to stay where it is.
    cds->BeforePost = [](plat::ClientDataSet& c) {
        if (c.asString("PD_ITEMNAME") == QLatin1String("BAD")) throw plat::Abort();
    };
    goTo(0, 1);
    typeInto(QStringLiteral("BAD"));
    sendKey(editorInput(), Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    // Both sides are checked, because the grid's current cell could move on although the record
    // set kept its row. Record numbers count from zero, like grid rows.
    EXPECT_EQ(cds->recNo(), 0);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Edit);
    EXPECT_EQ(cds->asString("PD_ITEMNAME"), QStringLiteral("BAD"));
    // A click on another row is refused the same way.
    click(grid->viewport(), cellCenter(2, 1));
    EXPECT_EQ(cds->recNo(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(dbValue("0001", "PD_ITEMNAME"), QStringLiteral("名稱1"));
}

TEST_F(GridTest, ARefusedEditOpensNoEditorAndTheKeyIsNotASearch) {
    cds->BeforeEdit = [](plat::ClientDataSet&) { throw plat::Abort(); };
    goTo(0, 0);
    typeText(grid.get(), QStringLiteral("0"));   // "0003" would be found by a keyboard search
    typeText(grid.get(), QStringLiteral("0"));
    typeText(grid.get(), QStringLiteral("0"));
    typeText(grid.get(), QStringLiteral("3"));
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Browse);
    // A stock item view would collect the four keys into a search and jump to row 2. Staying on
    // row 0 shows that a key refused as an edit is used up.
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(GridTest, InsertAndDownOnTheLastRowAddRowsThroughTheRecordSet) {
    goTo(1, 0);
    sendKey(grid.get(), Qt::Key_Insert);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Insert);
    EXPECT_EQ(ds->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 1);   // before the current row
    // Leaving the untouched new row drops it.
    sendKey(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds->rowCount(), 3);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Browse);
    // The index is 1 before and after, but the row is another one: the empty row is removed and
    // "0002" slides back into its place.
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(cds->asString("PD_ITEMID"), QStringLiteral("0002"));

    goTo(2, 0);
    sendKey(grid.get(), Qt::Key_Down);
    EXPECT_EQ(cds->state(), plat::ClientDataSet::State::Insert);
    EXPECT_EQ(ds->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    // A second Down on the untouched new row adds nothing.
    sendKey(grid.get(), Qt::Key_Down);
    EXPECT_EQ(ds->rowCount(), 4);
    typeInto(QStringLiteral("0009"));
    sendKey(editorInput(), Qt::Key_Up);
    // Nothing fills the group of a new row, so it is stored as null and reads as an empty text.
    // The count below finds it because it takes in the whole table and not only group G1.
    EXPECT_EQ(dbValue("0009", "PD_GRPID"), QString());
    EXPECT_EQ(dbCount(), 4);
    // One insert came from the Insert key and one from the first Down. A third would mean that
    // Down on the untouched new row had added another.
    EXPECT_EQ(events.count("BeforeInsert"), 2);
}

TEST_F(GridTest, CtrlDeleteAsksTheGridsQuestionAndOnlyYesDeletes) {
    goTo(1, 0);
    // The answers are used in order: no for the first Ctrl+Delete, yes for the second.
    msgs.answers = {false, true};
    sendKey(grid.get(), Qt::Key_Delete, {}, Qt::ControlModifier);
    EXPECT_EQ(dbCount(), 3);
    EXPECT_FALSE(events.contains("BeforeDelete"));
    sendKey(grid.get(), Qt::Key_Delete, {}, Qt::ControlModifier);
    EXPECT_EQ(dbCount(), 2);
    EXPECT_EQ(dbValue("0002", "PD_ITEMID"), QStringLiteral("<none>"));
    ASSERT_EQ(msgs.shown.size(), 2);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Confirm);
    EXPECT_EQ(msgs.shown[0].text, plat::DBGrid::deleteQuestion());
    // After the delete the grid and the record set must agree on the current row, whichever row
    // that is.
    EXPECT_EQ(grid->currentIndex().row(), cds->recNo());
}

TEST_F(GridTest, APickListColumnEditsInADropDownWithItsValues) {
    goTo(0, 2);
    typeText(grid.get(), QStringLiteral("N"));
    auto* combo = qobject_cast<QComboBox*>(grid->inplaceEditor());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Y"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("N"));
    // The key that opened the drop-down also chose its entry, so N is already current in place of
    // the stored Y.
    EXPECT_EQ(combo->currentText(), QStringLiteral("N"));
    sendKey(combo->lineEdit(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(cds->asString("M_SHOW"), QStringLiteral("N"));
    // Return only ended the cell's edit and left the value in the record set. Leaving the row is
    // what posts it.
    sendKey(grid.get(), Qt::Key_Down);
    EXPECT_EQ(dbValue("0001", "M_SHOW"), QStringLiteral("N"));
}

TEST_F(GridTest, ATextTheFieldCannotTakeKeepsTheEditorOpen) {
    goTo(0, 3);
    typeInto(QStringLiteral("abc"));
    sendKey(editorInput(), Qt::Key_Down);
    // The text cannot become a number, so the user sees an error and neither the cell nor the row
    // is left. The editor stays open for a correction.
    ASSERT_EQ(msgs.shown.size(), 1);
    EXPECT_EQ(msgs.shown[0].kind, plat::Messages::Kind::Error);
    EXPECT_NE(grid->inplaceEditor(), nullptr);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    sendKey(editorInput(), Qt::Key_Escape);
    EXPECT_EQ(dbValue("0001", "DEF_PROFIT"), QStringLiteral("10"));
}

TEST_F(GridTest, KeyPressSeesEveryTypedCharacterAndCanSwallowIt) {
    grid->OnKeyPress = [this](QChar& k) {
        typed += k;
        // Setting the character to null swallows the key. The handler still recorded it, which is
        // why q appears in the collected text but opens no editor.
        if (k == QLatin1Char('q')) k = QChar();
    };
    goTo(0, 1);
    typeText(grid.get(), QStringLiteral("q"));
    EXPECT_EQ(grid->inplaceEditor(), nullptr);
    typeText(grid.get(), QStringLiteral("a"));
    ASSERT_NE(grid->inplaceEditor(), nullptr);
    typeText(editorInput(), QStringLiteral("b"));
    sendKey(editorInput(), Qt::Key_Return, QStringLiteral("\r"));
    // The handler sees keys typed on the grid and keys typed inside the editor, Return included,
    // in one sequence.
    EXPECT_EQ(typed, QStringLiteral("qab\r"));
    EXPECT_EQ(grid->inplaceEditor(), nullptr);   // Enter ends the cell's editing
    EXPECT_EQ(cds->asString("PD_ITEMNAME"), QStringLiteral("ab"));
}

TEST_F(GridTest, CellClickIsRaisedOverDataCellsButNotOverTheOpenEditor) {
    click(grid->viewport(), cellCenter(2, 1));
    EXPECT_EQ(cellClicks, 1);
    EXPECT_EQ(cds->recNo(), 2);
    typeText(grid.get(), QStringLiteral("x"));
    QWidget* editor = grid->inplaceEditor();
    ASSERT_NE(editor, nullptr);
    // The click goes to the editor widget lying over the cell, so the count must stay at 1
    // although the position is within a data cell.
    click(editor, editor->rect().center());
    EXPECT_EQ(cellClicks, 1);
    // Below the last row there is no cell.
    click(grid->viewport(), QPoint(10, grid->viewport()->height() - 3));
    EXPECT_EQ(cellClicks, 1);
}

TEST_F(GridTest, TitleClickKeepsTheCurrentCellAndIsNotRaisedAtTheEndOfAResize) {
    goTo(1, 2);
    QHeaderView* header = grid->horizontalHeader();
    const int mid = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
    click(header->viewport(), QPoint(mid, header->height() / 2));
    EXPECT_EQ(titleClicks, QList<int>{0});
    EXPECT_EQ(grid->currentColumn(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1);

    // The last pixel of the section is where the header takes a press as the start of a resize and
    // not as a click on the title.
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    mouse(header->viewport(), QEvent::MouseButtonPress, QPoint(edge, y));
    // Built by hand because a move has no button that caused it, while the left one is still held.
    // The helper above would name the held button as the cause.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 30, y), header->viewport()->mapToGlobal(QPointF(edge + 30, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    mouse(header->viewport(), QEvent::MouseButtonRelease, QPoint(edge + 30, y));
    EXPECT_GT(grid->columnWidth(1), 120);
    // Still the one click from before: the release that ends the drag must not count as a second.
    EXPECT_EQ(titleClicks, QList<int>{0});
}

TEST_F(GridTest, TheGridFollowsTheRecordSetsCurrentRow) {
    // Here the record set moves and the grid has to follow, the reverse of the tests driven by
    // keys.
    cds->locate(QStringLiteral("PD_ITEMID"), QStringLiteral("0003"));
    EXPECT_EQ(grid->currentIndex().row(), 2);
    cds->first();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    cds->append();
    EXPECT_EQ(grid->currentIndex().row(), 3);
    cds->cancel();
    EXPECT_EQ(grid->currentIndex().row(), cds->recNo());
}

TEST_F(GridTest, PopupMenuOpensOnRightClick) {
    QMenu menu;
    menu.addAction(QStringLiteral("新增"));
    grid->setPopupMenu(&menu);
    const QPoint p = cellCenter(1, 1);
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, grid->viewport()->mapToGlobal(p));
    QApplication::sendEvent(grid->viewport(), &e);
    // The menu is up when the event returns, so the grid opens it without waiting for a choice. It
    // is hidden before the test goes on.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    EXPECT_EQ(cds->recNo(), 0);   // the menu does not move the row
}

class LongGridTest : public GridTest {
protected:
    // Sixty rows are far more than a grid 200 pixels high can show, so the view has something to
    // scroll.
    LongGridTest() { rows = 60; }
};

TEST_F(LongGridTest, TheMouseWheelScrollsTheRows) {
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);   // as in the main window at creation
    ASSERT_EQ(grid->verticalScrollBar()->value(), 0);
    const QPoint p = cellCenter(1, 1);
    // An angle of -120 is one notch of a common mouse wheel, turned towards the user. No pixel
    // distance is given, so the grid has to work from the angle.
    QWheelEvent wheel(QPointF(p), grid->viewport()->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &wheel);
    EXPECT_GT(grid->verticalScrollBar()->value(), 0);
}

// Paints of a widget, their regions summed up.
struct PaintedRegion : QObject {
    // Regions are in the coordinates of the widget that was painted. With one filter on two
    // widgets they are mixed, which is good enough to ask whether anything was painted at all.
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
        // Returning false lets the event go on to the widget, so watching does not keep it from
        // painting.
        return false;
    }
};

TEST_F(LongGridTest, APostRepaintsTheRowsItTouchedAndNotTheWholeView) {
    goTo(5, 1);
    // Clears the paints that the move to row 5 caused, before the filter starts to collect.
    QApplication::processEvents();
    PaintedRegion painted;
    grid->viewport()->installEventFilter(&painted);
    typeText(grid.get(), QStringLiteral("新"));
    ASSERT_NE(grid->inplaceEditor(), nullptr);
    sendKey(editorInput(), Qt::Key_Down);   // the editor gives the focus back, the row posts
    QApplication::processEvents();
    grid->viewport()->removeEventFilter(&painted);
    ASSERT_EQ(dbValue("0006", "PD_ITEMNAME"), QStringLiteral("新"));
    EXPECT_TRUE(painted.region.contains(cellCenter(5, 1)));   // the changed cell
    EXPECT_TRUE(painted.region.contains(cellCenter(6, 1)));   // the new current cell
    // This cell and the next lie above and below the two touched rows. If either was painted, the
    // post repainted more than it had to.
    EXPECT_FALSE(painted.region.contains(cellCenter(0, 0)));
    EXPECT_FALSE(painted.region.contains(cellCenter(9, 3)));
}


// The in-place editor comes and goes with every edit, and the current cell moves: neither
// changes the scroll bars or the titles, so neither is painted again.
TEST_F(LongGridTest, APostLeavesTheScrollBarsAndTheTitlesAsTheyWere) {
    // The columns add up to 72 + 120 + 64 + 64 = 320 pixels, so at 260 the horizontal bar is
    // needed as well.
    grid->resize(260, 200);   // both scroll bars
    // Types one name, lets the editor appear and be painted, then leaves the row with Down. Each
    // call therefore works on the row after the previous one.
    auto post = [this](const QString& name) {
        typeText(grid.get(), name);
        ASSERT_NE(grid->inplaceEditor(), nullptr);
        QApplication::processEvents();
        sendKey(editorInput(), Qt::Key_Down);
        QApplication::processEvents();
    };
    goTo(5, 1);
    post(QStringLiteral("甲"));   // the first one also lays out and paints the new scroll bar
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    ASSERT_TRUE(grid->horizontalScrollBar()->isVisible());
    PaintedRegion bars, titles;
    grid->verticalScrollBar()->installEventFilter(&bars);
    grid->horizontalScrollBar()->installEventFilter(&bars);
    grid->horizontalHeader()->viewport()->installEventFilter(&titles);
    // The first post moved the grid to row 6, so this one changes "0007", the id checked below.
    post(QStringLiteral("乙"));
    grid->verticalScrollBar()->removeEventFilter(&bars);
    grid->horizontalScrollBar()->removeEventFilter(&bars);
    grid->horizontalHeader()->viewport()->removeEventFilter(&titles);
    ASSERT_EQ(dbValue("0007", "PD_ITEMNAME"), QStringLiteral("乙"));
    EXPECT_TRUE(bars.region.isEmpty());
    EXPECT_TRUE(titles.region.isEmpty());
}

// A layout of the view repaints the scroll bars only where they changed: a reopen of the
// same rows leaves them as they were; fewer rows, a move or a resize repaint them.
enum class Painted { No, Yes, Either };
struct BarsCase {
    const char* name;
    std::function<void(plat::DBGrid&, plat::ClientDataSet&)> change;
    Painted vertical;
    Painted horizontal;
};

TEST_F(LongGridTest, TheScrollBarsArePaintedAgainOnlyWhenTheyChange) {
    // The second group has 30 rows, fewer than the 60 of G1 but still enough to need the vertical
    // bar. That bar has to change its range and yet stay visible.
    for (int i = 1; i <= 30; ++i)
        db.exec(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, M_SHOW, DEF_PROFIT, PD_GRPID) "
                               "values (?, ?, 'Y', 10, 'G2')"),
                {QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("名稱%1").arg(i)});
    // Returns a step that closes the record set, sets the group and opens it again. With G1 this
    // brings back the very rows that were shown.
    const auto reopen = [](const char* group) {
        return [group](plat::DBGrid&, plat::ClientDataSet& c) {
            c.close();
            c.setParam(QStringLiteral("GRP"), QString::fromLatin1(group));
            c.open();
        };
    };
    // The cases run on one grid, and each starts from what the one before left. The last two
    // therefore work on the 30 rows of G2, and at 300 pixels the four columns still do not fit, so
    // the horizontal bar stays.
    const BarsCase cases[] = {
        {"the same rows reopened", reopen("G1"), Painted::No, Painted::No},
        {"fewer rows", reopen("G2"), Painted::Yes, Painted::Either},
        {"scrolled down", [](plat::DBGrid& g, auto&) { g.verticalScrollBar()->setValue(5); }, Painted::Yes, Painted::No},
        {"the grid made wider", [](plat::DBGrid& g, auto&) { g.resize(300, 200); }, Painted::Yes, Painted::Yes},
    };
    grid->resize(260, 200);   // both scroll bars
    for (const BarsCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Whatever the previous case or the resize left to paint is done here, so that the filters
        // see only this case's paints.
        QApplication::processEvents();
        ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
        ASSERT_TRUE(grid->horizontalScrollBar()->isVisible());
        PaintedRegion vertical, horizontal;
        grid->verticalScrollBar()->installEventFilter(&vertical);
        grid->horizontalScrollBar()->installEventFilter(&horizontal);
        k.change(*grid, *cds);
        QApplication::processEvents();
        grid->verticalScrollBar()->removeEventFilter(&vertical);
        grid->horizontalScrollBar()->removeEventFilter(&horizontal);
        // Either means that no claim is made: with fewer rows the horizontal bar may be painted
        // again or not.
        if (k.vertical != Painted::Either) {
            EXPECT_EQ(!vertical.region.isEmpty(), k.vertical == Painted::Yes);
        }
        if (k.horizontal != Painted::Either) {
            EXPECT_EQ(!horizontal.region.isEmpty(), k.horizontal == Painted::Yes);
        }
    }
    // Confirms that the reopen with G2 really changed the rows, without which the case of fewer
    // rows would prove nothing.
    EXPECT_EQ(ds->rowCount(), 30);
}

TEST_F(GridTest, TheScrollBarComesWhenTheRowsOutgrowTheView) {
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QApplication::processEvents();
    ASSERT_FALSE(grid->verticalScrollBar()->isVisible());
    // Twelve more rows make fifteen, too many for the height of the grid. Each is posted by
    // itself, so the view has to notice the growth step by step.
    for (int i = 0; i < 12; ++i) {
        cds->append();
        cds->setValue(QStringLiteral("PD_ITEMID"), QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0')));
        cds->post();
    }
    // The layout may come some rounds of the event loop later, so the test waits for it. The limit
    // of 100 rounds turns a bar that does not come into a failure and not into an endless loop.
    for (int i = 0; i < 100 && !grid->verticalScrollBar()->isVisible(); ++i) QApplication::processEvents();
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_GT(grid->verticalScrollBar()->maximum(), 0);
}

TEST_F(GridTest, AGridChangedWhileHiddenIsLaidOutWhenShownAgain) {
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QApplication::processEvents();
    ASSERT_FALSE(grid->verticalScrollBar()->isVisible());
    const int titlesBefore = grid->horizontalHeader()->height();
    grid->hide();
    // The titles' font changes while the grid is hidden, so their height has to be measured afresh
    // on showing, along with the range of the rows.
    QFont larger = grid->horizontalHeader()->font();
    larger.setPixelSize(26);
    grid->horizontalHeader()->setFont(larger);
    for (int i = 0; i < 12; ++i) {
        cds->append();
        cds->setValue(QStringLiteral("PD_ITEMID"), QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0')));
        cds->post();
    }
    grid->show();   // the same size: no resize lays it out
    for (int i = 0; i < 100 && !grid->verticalScrollBar()->isVisible(); ++i) QApplication::processEvents();
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_GT(grid->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(grid->horizontalHeader()->height(), titlesBefore);
    // The qualified call goes straight to Qt's own measure and past any override, which makes it
    // an independent value to compare with.
    EXPECT_EQ(grid->horizontalHeader()->height(), grid->horizontalHeader()->QHeaderView::sizeHint().height());
}

// The titles' height, kept between measures, against the stock header's own measure.
struct TitleStep {
    // One change to the grid or its columns, and whether the titles' height must differ after it.
    const char* name;
    bool moves;   // the step changes the height: a kept measure that missed it shows here
    std::function<void(plat::DBGrid&, plat::DataSource&)> change;
};

TEST_F(GridTest, TheTitlesHeightFollowsTheirTextsFontAndStyleAndNotTheirWidths) {
    plat::GridColumn id{QStringLiteral("PD_ITEMID"), {}, 72, {}};
    plat::GridColumn name{QStringLiteral("PD_ITEMNAME"), {}, 120, {}};
    // The line break in the title is what makes the header taller. This list leaves DEF_PROFIT
    // out, so the grid has three columns from that step on.
    plat::GridColumn twoLines{QStringLiteral("M_SHOW"), QStringLiteral("前台\n顯示"), 64, {}};
    // The steps build on one another. Hiding the column with two lines must bring the height down
    // and showing it must bring it back, so the measure has to depend on the visible titles.
    const TitleStep steps[] = {
        {"as opened", false, [](auto&, auto&) {}},
        {"a wider grid", false, [](plat::DBGrid& g, auto&) { g.resize(640, 200); }},
        {"a wider column", false, [](plat::DBGrid& g, auto&) { g.setColumnWidth(1, 200); }},
        {"a title of two lines", true, [=](auto&, plat::DataSource& d) { d.setColumns({id, name, twoLines}); }},
        {"that column hidden", true, [](plat::DBGrid& g, auto&) { g.setColumnHidden(2, true); }},
        {"that column shown", true, [](plat::DBGrid& g, auto&) { g.setColumnHidden(2, false); }},
        {"a larger font", true, [](plat::DBGrid& g, auto&) {
             QFont f = g.horizontalHeader()->font();
             f.setPixelSize(26);
             g.horizontalHeader()->setFont(f);
         }},
        {"the skin", true, [](plat::DBGrid& g, auto&) {
             plat::Skin::apply(&g);
             // The added padding makes the header higher by the style sheet alone, without a
             // change of text or column.
             g.setStyleSheet(g.styleSheet() + QStringLiteral("QHeaderView::section { padding: 12px; }"));
         }},
    };
    QHeaderView* titles = grid->horizontalHeader();
    int before = titles->height();
    for (const TitleStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*grid, *ds);
        QApplication::processEvents();
        const int stock = titles->QHeaderView::sizeHint().height();
        EXPECT_EQ(titles->sizeHint().height(), stock);
        EXPECT_EQ(titles->height(), stock);
        // Checked in both directions: a step that should move the height must do so, and one that
        // only changes widths must not.
        EXPECT_EQ(titles->height() != before, step.moves);
        before = titles->height();
    }
}

// The grid's keys where the table of the other tests does not reach: the same key may
// mean a grid command on the grid and the editor's own key inside the open editor.
struct KeyCase {
    const char* name;
    int column;                 // the cell of row 5 the key starts in
    QString typed;              // typed first, which opens the editor; empty: the key goes to the grid
    int key;
    Qt::KeyboardModifiers mods;
    bool editorAfter;
    int rowAfter;               // -1: some row below the start
    plat::ClientDataSet::State stateAfter;
    int rowsAfter;
    bool posted;                // row 5's typed name reached the database
    int questions;
};

class GridKeyTest : public LongGridTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GridKeyTest, TheKeyDoesWhatItDoesWhereTheKeyboardIs) {
    const KeyCase& k = GetParam();
    // A question, if the key raises one, is answered with no. Ctrl+Delete therefore leaves all
    // sixty rows in place.
    msgs.answers = {false};
    goTo(5, k.column);
    // With nothing typed the key goes to the grid itself. Otherwise it goes to the open editor,
    // which must either use the key or leave it to the grid.
    QWidget* target = grid.get();
    if (!k.typed.isEmpty()) {
        typeInto(k.typed);
        ASSERT_NE(grid->inplaceEditor(), nullptr);
        target = editorInput();
    }
    sendKey(target, k.key, {}, k.mods);
    EXPECT_EQ(grid->inplaceEditor() != nullptr, k.editorAfter);
    // How far a page goes depends on the height of the view, so for that case only a move
    // downwards is required.
    if (k.rowAfter < 0)
        EXPECT_GT(grid->currentIndex().row(), 5);
    else
        EXPECT_EQ(grid->currentIndex().row(), k.rowAfter);
    EXPECT_EQ(cds->state(), k.stateAfter);
    EXPECT_EQ(ds->rowCount(), k.rowsAfter);
    // Row 5 holds "0006". Its name is unchanged unless the key posted the row, also in the case
    // that types into the pick list column.
    EXPECT_EQ(dbValue("0006", "PD_ITEMNAME"), k.posted ? QStringLiteral("新") : QStringLiteral("名稱6"));
    EXPECT_EQ(int(msgs.shown.size()), k.questions);
    if (auto* combo = qobject_cast<QComboBox*>(grid->inplaceEditor())) {
        // Alt+Down is the pick list's own key: it opens the list instead of moving the row.
        EXPECT_EQ(combo->view()->isVisible(), k.key == Qt::Key_Down);
        combo->hidePopup();
    }
}

using S = plat::ClientDataSet::State;
// The first member of each case becomes part of the test's name, so it has to be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Keys, GridKeyTest,
    ::testing::Values(
        KeyCase{"PageDownFromTheEditorPostsAndPages", 1, "新", Qt::Key_PageDown, {}, false, -1, S::Browse, 60, true, 0},
        KeyCase{"PageUpOnTheGridPages", 1, {}, Qt::Key_PageUp, {}, false, 0, S::Browse, 60, false, 0},
        KeyCase{"InsertOnTheGridInsertsARow", 1, {}, Qt::Key_Insert, {}, false, 5, S::Insert, 61, false, 0},
        // The editor leaves Insert to the grid, which posts the row before inserting.
        KeyCase{"InsertFromTheEditorPostsAndInserts", 1, "新", Qt::Key_Insert, {}, false, 5, S::Insert, 61, true, 0},
        KeyCase{"PlainDeleteInTheEditorIsTheEditorsKey", 1, "新", Qt::Key_Delete, {}, true, 5, S::Edit, 60, false, 0},
        KeyCase{"CtrlDeleteFromTheEditorAsksFirst", 1, "新", Qt::Key_Delete, Qt::ControlModifier, false, 5, S::Edit,
                60, false, 1},
        KeyCase{"AltDownOnAPickListOpensTheList", 2, "N", Qt::Key_Down, Qt::AltModifier, true, 5, S::Edit, 60, false,
                0},
        KeyCase{"CtrlUpOnTheGridMovesWithoutPosting", 1, {}, Qt::Key_Up, Qt::ControlModifier, false, 4, S::Browse, 60,
                false, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// The grid draws its cells' texts from layouts it keeps between paints. What it draws must be
// what the style draws itself (the stock delegate over the same grid), after every change a
// kept layout could outlive: the text, the column's width, the font, the focus, the skin.
class GridLookTest : public GridTest {
protected:
    GridLookTest() { rows = 12; }

    // Renders the visible cells into an image, with the delegate that is set at that moment.
    QImage drawn() { return grid->viewport()->grab().toImage(); }
    QImage drawnByTheStyle() {
        // The view does not own its delegate, so the grid's own one is kept here and put back
        // before the local stock delegate goes out of scope.
        QAbstractItemDelegate* ours = grid->itemDelegate();
        QStyledItemDelegate stock;
        grid->setItemDelegate(&stock);
        const QImage image = grid->viewport()->grab().toImage();
        grid->setItemDelegate(ours);
        return image;
    }
};

struct LookStep {
    const char* name;
    std::function<void(plat::DBGrid&, plat::ClientDataSet&)> change;
};

TEST_F(GridLookTest, TheCellsLookAsTheStyleDrawsThemAfterEachChange) {
    // The changes add up on one grid, so a layout kept from an early step has several chances to
    // be drawn wrongly later.
    const LookStep steps[] = {
        {"as opened", [](auto&, auto&) {}},
        {"a cell's text changed", [](auto&, plat::ClientDataSet& c) {
             // Changes a text and a number in the same row, so that the kept layouts of two
             // columns go out of date at once.
             c.moveTo(2);
             c.edit();
             c.setValue(QStringLiteral("PD_ITEMNAME"), QStringLiteral("改了名稱"));
             c.setValue(QStringLiteral("DEF_PROFIT"), 7.5);
             c.post();
         }},
        {"the same text in a wider column", [](plat::DBGrid& g, auto&) { g.setColumnWidth(3, 110); }},
        {"texts cut in a narrow column", [](plat::DBGrid& g, auto&) { g.setColumnWidth(1, 30); }},
        {"another row current", [](plat::DBGrid& g, auto&) { g.setCurrentIndex(g.model()->index(4, 3)); }},
        {"the focus elsewhere", [](plat::DBGrid& g, auto&) { g.clearFocus(); }},
        {"a larger font", [](plat::DBGrid& g, auto&) {
             QFont f = g.font();
             f.setPixelSize(17);
             g.setFont(f);
         }},
        {"the skin and its Ming face", [](plat::DBGrid& g, auto&) {
             plat::Skin::apply(&g);
             g.setFont(plat::Skin::windowFont());
         }},
        {"the record set reopened", [](auto&, plat::ClientDataSet& c) {
             c.close();
             c.open();
         }},
    };
    for (const LookStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*grid, *cds);
        QApplication::processEvents();
        // The grid's own drawing is taken first, straight after the change. Swapping the delegate
        // beforehand could refresh the view and hide a layout that was out of date.
        const QImage ours = drawn();
        ASSERT_FALSE(ours.isNull());
        // The images are compared pixel by pixel, so a shift of one pixel or another place for the
        // cut of a long text fails the step.
        EXPECT_EQ(ours, drawnByTheStyle());
    }
}

} // namespace
