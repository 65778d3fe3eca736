// The data source as the grid sees it: rows follow the record set, edits go through it.
#include "Fixture.h"

#include "platform/recordset/DataSource.h"

#include <QTableView>

using plat::ClientDataSet;

// The source is attached while the record set is closed and must follow it through open, append
// and cancel without being set up again.
TEST_F(RecordSetTest, DataSourceRowsFollowTheRecordSet) {
    plat::DataSource ds(cds.get(), QStringLiteral("DS_PDITEM"));
    // A column without its own caption shows the field's label, as the first does with 分類代號; a
    // given caption such as 毛利 replaces it.
    ds.setColumns({{QStringLiteral("PD_ITEMID"), {}, 72, {}},
                   {QStringLiteral("TAX_KIND"), {}, 60, {QStringLiteral("應稅"), QStringLiteral("免稅")}},
                   {QStringLiteral("DEF_PROFIT"), QStringLiteral("毛利"), 64, {}}});
    QTableView view;
    view.setModel(&ds);
    // No rows while closed, but the headers are there already, since they come from the columns
    // and the fixed fields.
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("分類代號"));
    EXPECT_EQ(ds.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("毛利"));

    openThree();
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.data(ds.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("A2"));
    EXPECT_EQ(ds.data(ds.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("0"));
    // Columns are a chosen subset of the fields, so a column number has to be mapped to a field
    // index.
    EXPECT_EQ(ds.fieldOfColumn(1), cds->fieldIndex(QStringLiteral("TAX_KIND")));

    // Connected after the open, so that only the append, the write and the cancel are counted.
    int inserted = 0, removed = 0, changed = 0;
    QObject::connect(&ds, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&ds, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&ds, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    cds->append();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(ds.rowCount(), 4);
    cds->setAsString(QStringLiteral("PD_ITEMID"), QStringLiteral("N1"));
    EXPECT_GE(changed, 1);
    EXPECT_EQ(ds.data(ds.index(3, 0), Qt::DisplayRole).toString(), QStringLiteral("N1"));   // the edit buffer
    cds->cancel();
    // The cancelled row is announced as a removal, which keeps the model's row count and the view
    // in step.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ds.rowCount(), 3);
}

TEST_F(RecordSetTest, DataSourceWritesStartAnEditOnlyWhenTheTextChanges) {
    plat::DataSource ds(cds.get());
    openThree();
    // Without chosen columns the source shows every field in order, so a field index serves as the
    // column number.
    const int nameCol = cds->fieldIndex(QStringLiteral("PD_ITEMNAME"));   // all fields shown
    ASSERT_EQ(ds.columnCount(), cds->fieldCount());
    EXPECT_TRUE(ds.flags(ds.index(1, nameCol)) & Qt::ItemIsEditable);

    // Unchanged text counts as a successful write but does not touch the record set, so leaving a
    // cell editor untouched starts no edit.
    EXPECT_TRUE(ds.setData(ds.index(1, nameCol), QStringLiteral("二號"), Qt::EditRole));
    EXPECT_EQ(cds->state(), ClientDataSet::State::Browse);
    EXPECT_TRUE(events.isEmpty());

    EXPECT_TRUE(ds.setData(ds.index(1, nameCol), QStringLiteral("二號改"), Qt::EditRole));
    // The record set stood on row 0; the write first makes the cell's row current, then starts the
    // edit there.
    EXPECT_EQ(cds->recNo(), 1);
    EXPECT_EQ(cds->state(), ClientDataSet::State::Edit);
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("二號改"));
    EXPECT_EQ(events, QStringList{"BeforeEdit(Browse)"});

    // A refusal through the guard leaves the value alone.
    cds->cancel();
    cds->BeforeEdit = [](ClientDataSet&) { throw plat::Abort(); };
    int guarded = 0;
    // The guard receives the write as a function, runs it and tells whether it went through. Here
    // it turns the Abort into false, which setData returns.
    ds.Guard = [&](const std::function<void()>& f) {
        ++guarded;
        try { f(); return true; } catch (const plat::Abort&) { return false; }
    };
    EXPECT_FALSE(ds.setData(ds.index(1, nameCol), QStringLiteral("不准"), Qt::EditRole));
    EXPECT_EQ(guarded, 1);
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("二號"));
}

TEST_F(RecordSetTest, DataSourceEmptiedCellsAreNoValueAndAClosedRecordSetTakesNothing) {
    plat::DataSource ds(cds.get());
    const int nameCol = cds->fieldIndex(QStringLiteral("PD_ITEMNAME"));
    const int profitCol = cds->fieldIndex(QStringLiteral("DEF_PROFIT"));
    EXPECT_FALSE(ds.setData(ds.index(0, nameCol), QStringLiteral("關著"), Qt::EditRole));

    openThree();
    // A text and a number field, as emptying must give null for both and not an empty text or 0.
    for (int col : {nameCol, profitCol}) {
        SCOPED_TRACE(col);
        EXPECT_TRUE(ds.setData(ds.index(0, col), QString(), Qt::EditRole));
        EXPECT_FALSE(cds->rowValue(0, col).isValid());
    }
    cds->post();
    cds->applyUpdates(0);
    // Asks the database itself with IS NULL, because a null read back as text looks the same as an
    // empty text.
    const plat::ResultSet rs = db.query(
        QStringLiteral("SELECT PD_ITEMNAME IS NULL, DEF_PROFIT IS NULL FROM PROD_ITEM WHERE PD_ITEMID = ?"),
        {QStringLiteral("A1")});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_TRUE(rs.rows[0][0].toBool());
    EXPECT_TRUE(rs.rows[0][1].toBool());
}

// The views repaint what they are told changed, so a cell left out of an announcement keeps
// showing its old text: each step's announced cells against the cells whose text changed.
TEST_F(RecordSetTest, DataSourceAnnouncesTheCellsWhoseTextChangedAndOnlyThose) {
    plat::DataSource ds(cds.get());
    openThree();
    const int name = cds->fieldIndex(QStringLiteral("PD_ITEMNAME"));
    const int profit = cds->fieldIndex(QStringLiteral("DEF_PROFIT"));
    using Cells = QList<QPair<int, int>>;
    Cells announced;
    // Breaks each announced range into single cells, row by row, so that the lists compare equal
    // only if no cell is missing, extra or told twice.
    QObject::connect(&ds, &QAbstractItemModel::dataChanged, [&](const QModelIndex& tl, const QModelIndex& br) {
        for (int r = tl.row(); r <= br.row(); ++r)
            for (int c = tl.column(); c <= br.column(); ++c) announced << qMakePair(r, c);
    });
    Cells wholeRow0;
    for (int c = 0; c < ds.columnCount(); ++c) wholeRow0 << qMakePair(0, c);
    const QString nameField = QStringLiteral("PD_ITEMNAME");
    struct Step {
        const char* what;
        std::function<void()> act;
        Cells cells;
    };
    // The steps build on each other. The insert at 0 makes the rows A0, A1, A2, A3, so row 2 is A2
    // in the next two steps. Deleting A0 moves A3 into row 2 for the last one. The deletion
    // expects no cells, since it is announced as a removed row and not as changed data.
    const Step steps[] = {
        {"a typed name", [&] { cds->moveTo(1); cds->setValue(nameField, QStringLiteral("改")); }, {{1, name}}},
        {"the same text again", [&] { cds->setValue(nameField, QStringLiteral("改")); }, {}},
        {"a number", [&] { cds->setValue(QStringLiteral("DEF_PROFIT"), 5); }, {{1, profit}}},
        {"the post, which shows what was typed", [&] { cds->post(); }, {}},
        {"a new row, announced whole",
         [&] {
             cds->moveTo(0);
             cds->insert();
             cds->setValue(QStringLiteral("PD_ITEMID"), QStringLiteral("A0"));
             cds->post();
         },
         wholeRow0},
        {"another row", [&] { cds->moveTo(2); cds->setValue(nameField, QStringLiteral("二改")); }, {{2, name}}},
        {"its cancel", [&] { cds->cancel(); }, {{2, name}}},
        {"the first row deleted", [&] { cds->moveTo(0); cds->remove(); }, {}},
        // Row 2 is now another row: what was shown of the old row 2 says nothing of it.
        {"the row that moved up", [&] { cds->moveTo(2); cds->setValue(nameField, QStringLiteral("二號")); }, {{2, name}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        announced.clear();
        s.act();
        EXPECT_EQ(announced, s.cells);
    }
    EXPECT_EQ(ds.data(ds.index(2, name), Qt::DisplayRole).toString(), QStringLiteral("二號"));
}
