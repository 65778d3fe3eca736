// A record set loaded from a record-set file: rows read through every accessor the way the
// file holds them, whatever the file left out (null columns, values carried over from the
// record a change replaced), and stay read-only.
#include "Fixture.h"
#include "TestEnv.h"
#include "platform/datapacket/DataPacket.h"

#include <QFile>

using plat::ClientDataSet;

namespace {

struct Bytes {
    QByteArray b;
    Bytes& u8(int v) { b.append(char(v & 0xFF)); return *this; }
    Bytes& u16(int v) { return u8(v).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    Bytes& text(const QByteArray& s) { return u8(int(s.size())).raw(s); }  // u8 length + bytes
    Bytes& raw(const QByteArray& s) { b.append(s); return *this; }
};

// Form_name (8-bit string of 30), S_BROWSE, S_EDIT, S_DELETE (int32). Four records:
//   1 inserted "FormA" 1 2 null, superseded by 3
//   2 inserted "FormB" 1 null null
//   3 modifies 1: S_EDIT 0, the rest unchanged; superseded by 4
//   4 modifies 3: S_DELETE 7, the rest unchanged
// Current rows: "FormA" 1 0 7 (in the place of 1), "FormB" 1 null null.
QByteArray changedBinaryFile() {
    Bytes meta;
    meta.text("Form_name").u16(1).u16(0x49).u16(0).u16(1).text("WIDTH").u16(2).u16(0x02).u16(30);
    for (const char* n : {"S_BROWSE", "S_EDIT", "S_DELETE"}) meta.text(n).u16(4).u16(0x01).u16(0).u16(0);
    meta.u16(1).text("CHANGE_LOG").u16(4).u16(0x82).u32(12);
    for (quint32 v : {1, 0, 4, 2, 0, 4, 3, 1, 8, 4, 3, 8}) meta.u32(v);
    // Field states two bits each, first field lowest: 0 value, 1 null, 2 unchanged.
    Bytes rec;
    rec.u8(0x05).u8(0x40).text("FormA").u32(1).u32(2);
    rec.u8(0x04).u8(0x50).text("FormB").u32(1);
    rec.u8(0x09).u8(0x8A).u32(0);
    rec.u8(0x08).u8(0x2A).u32(7);
    Bytes f;
    f.raw(QByteArray::fromHex("9619E0BD")).u32(1).u32(24).u16(4).u32(4).u32(3).u16(24 + int(meta.b.size()));
    return f.raw(meta.b).raw(rec.b).b;
}

// The same rows in XML, the nulls as missing attributes.
QByteArray sparseXmlFile() {
    return R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/><FIELD attrname="S_BROWSE" fieldtype="i4"/>
<FIELD attrname="S_EDIT" fieldtype="i4"/><FIELD attrname="S_DELETE" fieldtype="i4"/></FIELDS><PARAMS/>
</METADATA><ROWDATA><ROW S_DELETE="7" Form_name="FormA" S_BROWSE="1" S_EDIT="0"/>
<ROW Form_name="FormB" S_BROWSE="1"/></ROWDATA></DATAPACKET>)";
}

QString writeFile(const QByteArray& bytes) {
    const QString path = testenv::scratchDir() + QStringLiteral("/Power.dat");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

const QVector<QVector<QVariant>> kRows = {
    {QStringLiteral("FormA"), qint64(1), qint64(0), qint64(7)},
    {QStringLiteral("FormB"), qint64(1), QVariant(), QVariant()},
};
const QStringList kNames = {QStringLiteral("Form_name"), QStringLiteral("S_BROWSE"), QStringLiteral("S_EDIT"),
                            QStringLiteral("S_DELETE")};

// Every value of the current row and of every row through each accessor.
void expectRows(ClientDataSet& cds, const QVector<QVector<QVariant>>& rows, const QStringList& names) {
    ASSERT_EQ(cds.recordCount(), rows.size());
    ASSERT_EQ(cds.fieldCount(), names.size());
    for (int r = 0; r < rows.size(); ++r) {
        cds.moveTo(r);
        ASSERT_EQ(cds.recNo(), r);
        for (int f = 0; f < names.size(); ++f) {
            SCOPED_TRACE(QStringLiteral("row %1 %2").arg(r).arg(names[f]).toStdString());
            const QVariant& want = rows[r][f];
            EXPECT_EQ(cds.rowValue(r, f), want);
            EXPECT_EQ(cds.value(f), want);
            EXPECT_EQ(cds.value(names[f].toLower()), want);
            EXPECT_EQ(cds.oldValue(names[f]), want);
            EXPECT_EQ(cds.isNull(names[f]), !want.isValid());
            EXPECT_EQ(cds.asString(names[f]), want.isValid() ? want.toString() : QString());
        }
    }
}

} // namespace

TEST(FileLoadedRows, ReadTheValuesTheFileHoldsAndNullWhereItHoldsNone) {
    const struct {
        const char* name;
        QByteArray file;
    } files[] = {{"binary with values carried over by changes", changedBinaryFile()}, {"XML", sparseXmlFile()}};
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        ClientDataSet cds(QStringLiteral("CDS_Power"));
        cds.loadFromFile(writeFile(c.file));
        expectRows(cds, kRows, kNames);
        EXPECT_EQ(cds.fields()[0].type, plat::FieldType::String);
        EXPECT_EQ(cds.fields()[0].size, 30);
        EXPECT_EQ(cds.fields()[3].type, plat::FieldType::Integer);

        EXPECT_TRUE(cds.locate(QStringLiteral("S_DELETE"), QStringLiteral("7")));
        EXPECT_EQ(cds.recNo(), 0);
        EXPECT_TRUE(cds.locate(QStringLiteral("S_EDIT"), QString()));   // null reads as ""
        EXPECT_EQ(cds.recNo(), 1);
        EXPECT_FALSE(cds.locate(QStringLiteral("S_EDIT"), QStringLiteral("2")));   // superseded
        EXPECT_PLATFORM_ERROR(cds.locate(QStringLiteral("S_PRINT"), QStringLiteral("1")),
                              "CDS_Power: Field 'S_PRINT' not found");
        EXPECT_PLATFORM_ERROR(cds.value(QStringLiteral("S_PRINT")), "CDS_Power: Field 'S_PRINT' not found");
        EXPECT_PLATFORM_ERROR(cds.value(4), QStringLiteral("程式發生內部錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: CDS_Power: Field index out of range"));
        EXPECT_FALSE(cds.rowValue(1, 4).isValid());
        EXPECT_FALSE(cds.rowValue(2, 0).isValid());
    }
}

TEST(FileLoadedRows, FixedFieldsTakeTheirOrderAndTypeFromTheDefinitions) {
    ClientDataSet cds(QStringLiteral("CDS_Power"));
    plat::FieldDef del, name, edit;
    del.name = QStringLiteral("s_delete");
    del.type = plat::FieldType::Float;
    name.name = QStringLiteral("FORM_NAME");
    edit.name = QStringLiteral("S_EDIT");
    edit.type = plat::FieldType::Integer;
    cds.setFieldDefs({del, name, edit});
    cds.loadFromFile(writeFile(changedBinaryFile()));
    expectRows(cds, {{7.0, QStringLiteral("FormA"), qint64(0)}, {QVariant(), QStringLiteral("FormB"), QVariant()}},
               {QStringLiteral("s_delete"), QStringLiteral("FORM_NAME"), QStringLiteral("S_EDIT")});
    EXPECT_EQ(cds.rowValue(0, 0).typeId(), QMetaType::Double);

    // A defined field the file lacks refuses the file, which leaves the record set closed.
    plat::FieldDef print;
    print.name = QStringLiteral("S_PRINT");
    cds.setFieldDefs({name, print});
    EXPECT_PLATFORM_ERROR(cds.loadFromFile(writeFile(sparseXmlFile())), "CDS_Power: Field 'S_PRINT' not found");
    EXPECT_FALSE(cds.isActive());
}

TEST(FileLoadedRows, EveryWriteIsRefusedAndLeavesTheRowsAsRead) {
    ClientDataSet cds(QStringLiteral("CDS_Power"));
    cds.loadFromFile(writeFile(changedBinaryFile()));
    cds.moveTo(1);
    const QString readOnly = QStringLiteral("程式發生內部錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: CDS_Power: Cannot modify a read-only dataset");
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"edit", [&] { cds.edit(); }},
        {"append", [&] { cds.append(); }},
        {"insert", [&] { cds.insert(); }},
        {"remove", [&] { cds.remove(); }},
        {"write a null column", [&] { cds.setValue(QStringLiteral("S_EDIT"), 3); }},
        {"write by index", [&] { cds.setValue(0, QStringLiteral("X")); }},
        {"write a text", [&] { cds.setAsString(QStringLiteral("Form_name"), QStringLiteral("X")); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_PLATFORM_ERROR(write(), readOnly);
        EXPECT_EQ(cds.state(), ClientDataSet::State::Browse);
        EXPECT_FALSE(cds.modified());
    }
    EXPECT_EQ(cds.changeCount(), 0);
    expectRows(cds, kRows, kNames);
}

TEST(FileLoadedRows, ValuesTakeTheFieldsOwnFormFromTheFile) {
    // A fixed-point value written with fewer decimals than its field declares reads at the
    // field's scale; a null one stays null.
    ClientDataSet cds(QStringLiteral("CDS_Power"));
    cds.loadFromFile(writeFile(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA>
<FIELDS><FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/><FIELD attrname="LIMIT" fieldtype="fixed"
DECIMALS="2"/></FIELDS></METADATA><ROWDATA><ROW Form_name="A" LIMIT="1.5"/><ROW Form_name="B"/></ROWDATA>
</DATAPACKET>)"));
    ASSERT_EQ(cds.fields()[1].type, plat::FieldType::Decimal);
    const QVariant limit = cds.value(QStringLiteral("LIMIT"));
    ASSERT_EQ(limit.metaType(), QMetaType::fromType<plat::Decimal>());
    EXPECT_EQ(limit.value<plat::Decimal>().scale, 2);
    EXPECT_EQ(cds.asString(QStringLiteral("LIMIT")), QStringLiteral("1.50"));
    EXPECT_FALSE(cds.isNull(QStringLiteral("LIMIT")));
    cds.next();
    EXPECT_TRUE(cds.isNull(QStringLiteral("LIMIT")));
}
