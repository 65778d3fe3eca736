// The fields of CDS_PDITEM against the PROD_ITEM table.
#include "Fixture.h"
#include "data/PdItemFields.h"

TEST(PdItemFields, ThirtyFourFieldsInColumnOrderWithOnlyTheCodeRequired) {
    const plat::FieldDefs& f = appdata::PdItemFields();
    ASSERT_EQ(f.size(), 34);
    EXPECT_EQ(f.first().name, QStringLiteral("PD_ITEMID"));
    EXPECT_EQ(f.last().name, QStringLiteral("SORT_ORD"));
    int required = 0;
    for (const plat::FieldDef& d : f) required += d.required;
    EXPECT_EQ(required, 1);
    EXPECT_TRUE(f[0].required);
    EXPECT_EQ(f[0].label(), QStringLiteral("分類代號"));
    EXPECT_EQ(f[2].label(), QStringLiteral("PD_GRPID"));   // no display label: the name
    EXPECT_EQ(f[5].label(), QStringLiteral("預估毛利(%)"));
    EXPECT_EQ(f[5].type, plat::FieldType::Float);
    EXPECT_EQ(f[33].type, plat::FieldType::Integer);
}

TEST_F(RecordSetTest, FixedFieldsMatchTheTableColumnsAndWidths) {
    // Every field opens from the table, and the width of every text field is its column's.
    plat::SqlQuery q(&conn);
    q.setSql(QStringLiteral("SELECT * FROM PROD_ITEM"));
    q.open();
    const plat::FieldDefs& f = appdata::PdItemFields();
    ASSERT_EQ(q.columnCount(), f.size());
    for (int i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(f[i].name.toStdString());
        EXPECT_EQ(q.columns()[i].name, f[i].name);
        const plat::FieldDef fromTable = plat::fieldDefOf(q.columns()[i]);
        EXPECT_EQ(fromTable.type, f[i].type);
        if (f[i].type == plat::FieldType::String) {
            EXPECT_EQ(fromTable.size, f[i].size);
        }
    }
    // A result in another column order still fills the fixed fields by name.
    cds->setFieldDefs(f);
    addItem(QStringLiteral("A1"), QStringLiteral("一號"));
    cds->setCommandText(QStringLiteral("SELECT SORT_ORD, PD_GRPID, PD_ITEMNAME, P.* FROM PROD_ITEM P WHERE PD_GRPID = :GRP"));
    cds->open();
    EXPECT_EQ(cds->fieldCount(), 34);
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("一號"));
    EXPECT_EQ(cds->asString(QStringLiteral("TAX_KIND")), QStringLiteral("應稅"));
}
