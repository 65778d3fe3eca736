// The data source as the grid sees it: rows follow the record set, edits go through it.
#include "Fixture.h"

#include "platform/recordset/DataSource.h"

#include <QTableView>

using plat::ClientDataSet;

TEST_F(RecordSetTest, DataSourceRowsFollowTheRecordSet) {
    plat::DataSource ds(cds.get(), QStringLiteral("DS_PDITEM"));
    ds.setColumns({{QStringLiteral("PD_ITEMID"), {}, 72, {}},
                   {QStringLiteral("TAX_KIND"), {}, 60, {QStringLiteral("應稅"), QStringLiteral("免稅")}},
                   {QStringLiteral("DEF_PROFIT"), QStringLiteral("毛利"), 64, {}}});
    QTableView view;
    view.setModel(&ds);
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("分類代號"));
    EXPECT_EQ(ds.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("毛利"));

    openThree();
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.data(ds.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("A2"));
    EXPECT_EQ(ds.data(ds.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("0"));
    EXPECT_EQ(ds.fieldOfColumn(1), cds->fieldIndex(QStringLiteral("TAX_KIND")));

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
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ds.rowCount(), 3);
}

TEST_F(RecordSetTest, DataSourceWritesStartAnEditOnlyWhenTheTextChanges) {
    plat::DataSource ds(cds.get());
    openThree();
    const int nameCol = cds->fieldIndex(QStringLiteral("PD_ITEMNAME"));   // all fields shown
    ASSERT_EQ(ds.columnCount(), cds->fieldCount());
    EXPECT_TRUE(ds.flags(ds.index(1, nameCol)) & Qt::ItemIsEditable);

    EXPECT_TRUE(ds.setData(ds.index(1, nameCol), QStringLiteral("二號"), Qt::EditRole));
    EXPECT_EQ(cds->state(), ClientDataSet::State::Browse);
    EXPECT_TRUE(events.isEmpty());

    EXPECT_TRUE(ds.setData(ds.index(1, nameCol), QStringLiteral("二號改"), Qt::EditRole));
    EXPECT_EQ(cds->recNo(), 1);
    EXPECT_EQ(cds->state(), ClientDataSet::State::Edit);
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("二號改"));
    EXPECT_EQ(events, QStringList{"BeforeEdit(Browse)"});

    // A refusal through the guard leaves the value alone.
    cds->cancel();
    cds->BeforeEdit = [](ClientDataSet&) { throw plat::Abort(); };
    int guarded = 0;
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
    for (int col : {nameCol, profitCol}) {
        SCOPED_TRACE(col);
        EXPECT_TRUE(ds.setData(ds.index(0, col), QString(), Qt::EditRole));
        EXPECT_FALSE(cds->rowValue(0, col).isValid());
    }
    cds->post();
    cds->applyUpdates(0);
    const plat::ResultSet rs = db.query(
        QStringLiteral("SELECT PD_ITEMNAME IS NULL, DEF_PROFIT IS NULL FROM PROD_ITEM WHERE PD_ITEMID = ?"),
        {QStringLiteral("A1")});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_TRUE(rs.rows[0][0].toBool());
    EXPECT_TRUE(rs.rows[0][1].toBool());
}
