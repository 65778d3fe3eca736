// What a record set and its provider keep from one open or apply to the next (the fields of
// a result, where fixed fields are found, the table and statements of an apply) must follow
// a change of the text, the fields or the table.
#include "Fixture.h"

namespace {

QStringList fieldNames(const plat::ClientDataSet& ds) {
    QStringList out;
    for (const plat::FieldDef& f : ds.fields()) out << f.name;
    return out;
}

plat::FieldDef textField(const char* name, int size) {
    plat::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.size = size;
    return f;
}

} // namespace

TEST_F(RecordSetTest, FieldsFollowEachResultAcrossTextsAndATableChange) {
    openThree();
    plat::SqlQuery q(&conn, QStringLiteral("SQL_Query"));
    plat::Provider p(&q, QStringLiteral("DSP_Query"));
    plat::ClientDataSet scratch(QStringLiteral("CDS_Query"));
    scratch.setProvider(&p);

    struct Step {
        const char* text;
        QStringList fields;
        const char* first;   // the first row's first field
    };
    const Step steps[] = {
        {"SELECT PD_ITEMID, DEF_PROFIT FROM PROD_ITEM ORDER BY PD_ITEMID", {"PD_ITEMID", "DEF_PROFIT"}, "A1"},
        {"SELECT PD_ITEMNAME FROM PROD_ITEM ORDER BY PD_ITEMID DESC", {"PD_ITEMNAME"}, "三號"},
        {"SELECT PD_ITEMID, DEF_PROFIT FROM PROD_ITEM ORDER BY PD_ITEMID", {"PD_ITEMID", "DEF_PROFIT"}, "A1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        scratch.setCommandText(QString::fromUtf8(s.text));
        scratch.open();
        EXPECT_EQ(fieldNames(scratch), s.fields);
        EXPECT_EQ(plat::valueToText(scratch.value(0)), QString::fromUtf8(s.first));
    }

    // A change of the table drops the connection's statements: the same text is described anew.
    const QString all = QStringLiteral("SELECT * FROM PROD_ITEM ORDER BY PD_ITEMID");
    scratch.setCommandText(all);
    scratch.open();
    const int before = scratch.fieldCount();
    conn.execute(QStringLiteral("ALTER TABLE PROD_ITEM ADD EXTRA_NOTE VARCHAR(8)"), {});
    conn.execute(QStringLiteral("UPDATE PROD_ITEM SET EXTRA_NOTE = ?"), {QStringLiteral("備註")});
    scratch.open();
    ASSERT_EQ(scratch.fieldCount(), before + 1);
    EXPECT_EQ(scratch.fields().last().name, QStringLiteral("EXTRA_NOTE"));
    EXPECT_EQ(scratch.asString(QStringLiteral("EXTRA_NOTE")), QStringLiteral("備註"));
}

TEST_F(RecordSetTest, FixedFieldsAreFoundAnewWhenTheyChange) {
    openThree();
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("一號"));
    // Fewer fields in another order than the columns: each must still read its own column.
    cds->setFieldDefs({textField("PD_ITEMNAME", 20), textField("PD_ITEMID", 10)});
    cds->open();
    ASSERT_EQ(cds->fieldCount(), 2);
    EXPECT_EQ(plat::valueToText(cds->value(0)), QStringLiteral("一號"));
    EXPECT_EQ(plat::valueToText(cds->value(1)), QStringLiteral("A1"));
    const plat::FieldDefs all = fieldsOf(db.query(kProdItemColumns));
    cds->setFieldDefs(all);
    cds->open();
    EXPECT_EQ(cds->fieldCount(), all.size());
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMID")), QStringLiteral("A1"));
    EXPECT_EQ(cds->asString(QStringLiteral("PD_ITEMNAME")), QStringLiteral("一號"));
}

TEST_F(RecordSetTest, ApplyWritesToTheTableOfTheCurrentText) {
    openThree();
    db.exec(QStringLiteral("CREATE TABLE ITEM_COPY (PD_ITEMID VARCHAR(10) NOT NULL PRIMARY KEY, PD_ITEMNAME VARCHAR(20))"));
    db.exec(QStringLiteral("INSERT INTO ITEM_COPY (PD_ITEMID, PD_ITEMNAME) VALUES ('A1', '副本')"));
    // The same fields over both tables: only the text tells them apart.
    cds->setFieldDefs({textField("PD_ITEMID", 10), textField("PD_ITEMNAME", 20)});
    const struct {
        const char* text;
        const char* name;
    } steps[] = {
        {"SELECT PD_ITEMID, PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = 'A1'", "改一"},
        {"SELECT PD_ITEMID, PD_ITEMNAME FROM ITEM_COPY WHERE PD_ITEMID = 'A1'", "改二"},
        {"SELECT PD_ITEMID, PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = 'A1'", "改三"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        cds->setCommandText(QString::fromUtf8(s.text));
        cds->open();
        cds->setAsString(QStringLiteral("PD_ITEMNAME"), QString::fromUtf8(s.name));
        cds->post();
        ASSERT_EQ(cds->applyUpdates(0), 0) << qPrintable(cds->lastApplyError());
    }
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("改三"));
    const plat::ResultSet copy = db.query(QStringLiteral("SELECT PD_ITEMNAME FROM ITEM_COPY WHERE PD_ITEMID = 'A1'"));
    ASSERT_EQ(copy.rows.size(), 1);
    EXPECT_EQ(plat::valueToText(copy.rows[0][0]), QStringLiteral("改二"));
}
