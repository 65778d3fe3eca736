/*
 * Tests the reading, writing and dumping of record-set files in a binary and an XML encoding.
 * Input comes from two sources: packets that are written and read back, and bytes put together by
 * hand with binFile() or as XML text, which check the reader independently of the writer.
 * expectSamePacket() and sameValue() compare results, and errorOf() turns a refusal into text to
 * search. changeLogFile() and everyTypeFile() are also the sound inputs that bad-input tests cut
 * short or alter byte by byte, so a change to either changes what those tests cover.
 */
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace plat;

namespace {

// Passed to the reader as the name of the input, so that error texts can be checked for it.
// Nothing is opened under this name; tests that use the disk build a path of their own.
const QString kSource = QStringLiteral("Power.dat");

// Little-endian byte assembly for files built from the format's facts, not from the writer.
struct Bytes {
    // The bytes built so far. Each method appends and returns the object, so a record is written
    // as one chain and .b takes the result at its end, even from a temporary.
    QByteArray b;
    // Masks to the low eight bits, so -1 and 255 both give FF. The wider methods rest on this to
    // cut a number into bytes, lowest first: u16(0x0149) appends 49 01.
    Bytes& u8(int v) { b.append(char(v & 0xFF)); return *this; }
    Bytes& u16(int v) { return u8(v).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    Bytes& u64(quint64 v) { return u32(quint32(v)).u32(quint32(v >> 32)); }
    // Copies the bit pattern into an integer and writes that lowest byte first: 1.5 gives 00 00 00
    // 00 00 00 F8 3F.
    Bytes& f64(double d) { quint64 x; std::memcpy(&x, &d, 8); return u64(x); }
    Bytes& raw(const QByteArray& s) { b.append(s); return *this; }
    Bytes& hex(const char* h) { b.append(QByteArray::fromHex(h)); return *this; }
    // The prefix is one byte, so s may have at most 255 bytes; a longer one would get a length
    // that does not match it. Tests also use this for text values in columns whose prefix is one
    // byte wide.
    Bytes& name(const QByteArray& s) { return u8(int(s.size())).raw(s); }  // u8 length + bytes
};

// A field descriptor: name, size, type word, attributes, property count, properties.
struct Col {
    QByteArray name;
    // For numbers, dates and times the width of the value in bytes; for texts, memos and blobs the
    // width of the length prefix in front of the value.
    int size;
    // The low bits hold the type number, and 0x40 marks a value with a length prefix, so 0x49 is
    // type 9, varying.
    int type;
    QByteArray props = {};
    // Has to match the number of properties joined in props. binFile() writes both as given and
    // compares neither.
    int propCount = 0;
};

// A property is laid out like a small field: its name, a size word, a type word, then the value.
// Here that is a two-byte unsigned number.
QByteArray widthProp(int w) { return Bytes().name("WIDTH").u16(2).u16(0x02).u16(w).b; }
// The value is a varying text with a one-byte prefix, so "Text" becomes 05 54 65 78 74 00.
QByteArray subtypeProp(const QByteArray& s) {
    return Bytes().name("SUBTYPE").u16(1).u16(0x49).u8(int(s.size()) + 1).raw(s).u8(0).b;  // NUL counted
}
// The values come in threes: a record number counted from 1, the number of the record it replaces
// or 0 for none, and the kind of change (4 inserted, 8 modified, 2 deleted). Nothing here enforces
// that, which lets tests pass broken logs. The number of values, not of entries, stands in front
// of them.
QByteArray changeLogProp(const QVector<quint32>& log) {
    Bytes p;
    p.name("CHANGE_LOG").u16(4).u16(0x82).u32(quint32(log.size()));  // array of u32
    for (quint32 v : log) p.u32(v);
    return p.b;
}

// Joins header, column descriptors, dataset properties and records. Tests that alter single bytes
// rely on the header offsets: version at 4, header size at 8, column count at 12, record count at
// 14 and first-record offset at 22. recordCount is written as given and not derived from records,
// so a test can make the two disagree.
QByteArray binFile(const QVector<Col>& cols, quint32 recordCount, const QByteArray& records,
                   const QByteArray& dsProps = {}, int dsPropCount = 0, quint32 version = 1) {
    Bytes meta;
    for (const Col& c : cols) meta.name(c.name).u16(c.size).u16(c.type).u16(0).u16(c.propCount).raw(c.props);
    meta.u16(dsPropCount).raw(dsProps);
    Bytes f;
    f.hex("9619E0BD").u32(version).u32(24).u16(int(cols.size())).u32(recordCount).u32(3);
    // Two bytes hold just the low 16 bits of the offset, so metadata of more than 65,511 bytes
    // wraps it. The test with 65,535 columns goes far beyond that and still expects its records to
    // be found.
    f.u16(24 + int(meta.b.size()));  // first record
    return f.raw(meta.b).raw(records).b;
}

// Two fields; five stored records of which two are current:
//   1 original "FormA" 1   (superseded by 3)
//   2 inserted Big5 "許功蓋", S_BROWSE null
//   3 modifies 1: Form_name unchanged, S_BROWSE 0
//   4 inserted "Gone" 1    (superseded by 5)
//   5 deletes 4, every field unchanged
QByteArray changeLogFile() {
    // A record is a status byte, then a state of two bits for each field, packed from the low end
    // (0 value, 1 null, 2 unchanged, 3 invalid), then the values of the fields in state 0. The
    // byte 0A is 10 10 in binary, so neither field of record 5 has a value after it.
    Bytes rec;
    rec.u8(0x01).u8(0x00).name("FormA").u32(1);
    rec.u8(0x04).u8(0x04).name(QByteArray::fromHex("B35CA55CBB5C"));  // field 2 null (01 << 2)
    rec.u8(0x08).u8(0x02).u32(0);                                     // field 1 unchanged (02)
    rec.u8(0x04).u8(0x00).name("Gone").u32(1);
    rec.u8(0x02).u8(0x0A);                                            // both unchanged
    // The log reads (2, 0, 4), (3, 1, 8), (4, 0, 4), (5, 4, 2). Record 1 has no entry of its own
    // and appears just as the predecessor of record 3.
    return binFile({{"Form_name", 1, 0x49, widthProp(30), 1}, {"S_BROWSE", 4, 0x01}}, 5, rec.b,
                   changeLogProp({2, 0, 4, 3, 1, 8, 4, 0, 4, 5, 4, 2}), 1);
}

// One record with a value of each type, in the layout the facts give.
QByteArray everyTypeFile() {
    // M and BIN share the type word 0x4B. The SUBTYPE property "Text" alone makes the first a
    // memo, while the second is read as a blob.
    const QVector<Col> cols = {
        {"I1", 1, 0x01}, {"I2", 2, 0x01}, {"I8", 8, 0x01}, {"U4", 4, 0x02},
        {"B", 2, 0x03}, {"R8", 8, 0x04}, {"D", 4, 0x06}, {"T", 4, 0x07},
        {"TS", 8, 0x08}, {"W", 2, 0x4A}, {"M", 4, 0x4B, subtypeProp("Text"), 1}, {"BIN", 4, 0x4B},
    };
    // Twelve fields at four to a byte need three state bytes. The values follow in column order
    // without padding, and a length prefix counts bytes, not characters: the two characters in W
    // have the length 4.
    Bytes rec;
    rec.u8(0).hex("000000");                 // status, 12 fields all with values
    rec.hex("80");                           // -128
    rec.hex("FEFF");                         // -2
    rec.hex("0000000000000080");             // int64 min
    rec.hex("FFFFFFFF");                     // 4294967295
    rec.hex("0100");                         // true
    rec.hex("000000000000F83F");             // 1.5
    rec.u32(730120);                         // 2000-01-01 (day 1 = 0001-01-01)
    rec.hex("8AC5F302");                     // 49530250 ms = 13:45:30.250
    rec.f64(730120.0 * 86400000 + 49530250); // 2000-01-01T13:45:30.250
    rec.hex("0400318A4100");                 // 4 bytes of UTF-16LE: "許A"
    rec.hex("040000006162A4A4");             // memo "ab中" in code page 950
    rec.hex("0300000000FF10");               // 00 FF 10
    // The other hand-built files have version 1; this one has version 2, so the reader has to
    // accept both.
    return binFile(cols, 1, rec.b, {}, 0, 2);
}

// Builds four rows: low limits, high limits with empty texts, nulls, and mixed ordinary values.
// Price has to stay the last column, because each row carries a value for it that removeLast()
// drops when withDecimal is false; with another column after it, that column would lose its value
// instead. Other tests address these columns by number, such as 12 for Bin.
DataPacket everyTypePacket(bool withDecimal) {
    DataPacket p;
    // The pointer returned leads into the list and holds only until the next append, which may
    // move the elements. The calls below therefore finish with one field before they add another.
    auto add = [&](const char* name, FieldType t, int byteSize = 0) {
        PacketField f;
        f.name = QString::fromLatin1(name);
        f.type = t;
        f.byteSize = byteSize;
        p.fields.append(f);
        return &p.fields.last();
    };
    add("Form_name", FieldType::String, 1)->width = 30;
    add("I1", FieldType::Integer, 1);
    add("I2", FieldType::Integer, 2);
    add("I4", FieldType::Integer, 4)->required = true;
    add("I8", FieldType::Integer, 8)->readOnly = true;
    add("U2", FieldType::Integer, 2)->unsignedInt = true;
    add("Money", FieldType::Float, 8)->subtype = QStringLiteral("Money");
    add("Flag", FieldType::Boolean, 2);
    add("Day", FieldType::Date, 4);
    add("Clock", FieldType::Time, 4);
    add("Stamp", FieldType::DateTime, 8);
    add("Memo", FieldType::Memo, 4);
    add("Bin", FieldType::Blob, 4);
    PacketField* w = add("Wide", FieldType::String, 2);
    w->wide = true;
    w->width = 40;
    add("Species No", FieldType::Integer, 4);  // no valid XML name
    if (withDecimal) {
        PacketField* d = add("Price", FieldType::Decimal, 8);
        d->width = 18;
        d->decimals = 2;
    }
    QByteArray allBytes;
    // The blob has each byte value once, so zero bytes, quotes and line ends in binary data go
    // through both encodings.
    for (int i = 0; i < 256; ++i) allBytes.append(char(i));
    auto dec = [](qint64 u, int s) { return QVariant::fromValue(Decimal{u, s}); };
    // An empty text and a null are different values here and have to stay so. A decimal keeps its
    // own scale: dec(0, 0) must come back with scale 0 although the column declares two decimals,
    // and dec(-5, 2) stands for -0.05.
    QVector<QVector<QVariant>> rows = {
        {QStringLiteral("許功蓋 FormItemTree"), qint64(-128), qint64(-32768), qint64(std::numeric_limits<qint32>::min()),
         qint64(std::numeric_limits<qint64>::min()), qint64(0), 0.1, true, QDate(1, 1, 1), QTime(0, 0),
         QDateTime(QDate(1, 1, 1), QTime(0, 0)), QStringLiteral("第一行\n\t第二行 \\ & < > \" '"), allBytes,
         QStringLiteral("𠀀 wide \"q\""), qint64(1), dec(-5, 2)},
        {QStringLiteral(""), qint64(127), qint64(32767), qint64(std::numeric_limits<qint32>::max()),
         qint64(std::numeric_limits<qint64>::max()), qint64(65535), -1e300, false, QDate(9999, 12, 31),
         QTime(23, 59, 59, 999), QDateTime(QDate(2026, 12, 22), QTime(13, 45, 30, 250)), QStringLiteral(""),
         QByteArray(), QStringLiteral(""), qint64(0), dec(123456789012345678, 2)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {QStringLiteral("  spaces  "), qint64(0), qint64(-1), qint64(1), qint64(-1), qint64(1), 12.5, true,
         QDate(2000, 2, 29), QTime(12, 0, 0, 1), QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QStringLiteral("x"),
         QByteArray("\0", 1), QStringLiteral("商"), QVariant(), dec(0, 0)},
    };
    for (auto& r : rows) {
        if (!withDecimal) r.removeLast();
        p.rows.append(r);
    }
    return p;
}

// Nullness is settled first, because a null need not come back with the type it had. A fatal check
// leaves just this function, so the caller goes on with the next cell.
void expectSameValue(const QVariant& want, const QVariant& got, const QString& where) {
    SCOPED_TRACE(where.toStdString());
    if (isNull(want)) {
        EXPECT_TRUE(isNull(got)) << got.toString().toStdString();
        return;
    }
    ASSERT_FALSE(isNull(got));
    // Compared by digits and scale, so 0.5 and 0.50 count as different.
    if (want.metaType() == QMetaType::fromType<Decimal>()) {
        ASSERT_EQ(got.metaType(), QMetaType::fromType<Decimal>());
        EXPECT_EQ(want.value<Decimal>().unscaled, got.value<Decimal>().unscaled);
        EXPECT_EQ(want.value<Decimal>().scale, got.value<Decimal>().scale);
        return;
    }
    // QVariant equality converts between number types, so an int 7 equals a qint64 7. This
    // separate check is what notices a changed type.
    EXPECT_EQ(want.metaType(), got.metaType()) << got.typeName();
    EXPECT_EQ(want, got) << "want " << want.toString().toStdString() << " got " << got.toString().toStdString();
}

// Compares the column definitions, then the cells. Counts are asserted before elements are
// indexed, so a missing column or row is reported and not read. Such a failure ends this helper
// but not the test that called it.
void expectSamePacket(const DataPacket& want, const DataPacket& got) {
    ASSERT_EQ(want.fields.size(), got.fields.size());
    for (qsizetype i = 0; i < want.fields.size(); ++i) {
        const PacketField &a = want.fields[i], &b = got.fields[i];
        SCOPED_TRACE(a.name.toStdString());
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.wide, b.wide);
        EXPECT_EQ(a.unsignedInt, b.unsignedInt);
        EXPECT_EQ(a.required, b.required);
        EXPECT_EQ(a.readOnly, b.readOnly);
        // The byte size is checked for integers alone and the number of decimals for decimals
        // alone. A subtype is checked when the original has one, so the reader may report one for
        // a field that was built without it.
        if (a.type == FieldType::Integer) { EXPECT_EQ(a.byteSize, b.byteSize); }
        if (a.type == FieldType::Decimal) { EXPECT_EQ(a.decimals, b.decimals); }
        if (!a.subtype.isEmpty()) { EXPECT_EQ(a.subtype, b.subtype); }
    }
    ASSERT_EQ(want.rows.size(), got.rows.size());
    for (qsizetype r = 0; r < want.rows.size(); ++r) {
        ASSERT_EQ(got.rows[r].size(), want.fields.size());
        for (qsizetype f = 0; f < want.fields.size(); ++f)
            expectSameValue(want.rows[r][f], got.rows[r][f], QStringLiteral("row %1 %2").arg(r + 1).arg(want.fields[f].name));
    }
}

// Gives the text of the error that a refused input causes. Bytes that are read without error give
// "(no error)", which holds none of the words the callers look for. An exception of another type
// is not caught and fails the calling test.
std::string errorOf(const QByteArray& bytes) {
    try {
        readDataPacket(bytes, kSource);
    } catch (const PlatformError& e) {
        return e.text().toStdString();
    }
    return "(no error)";
}

// ---------------------------------------------------------------------------

class RoundTrip : public ::testing::TestWithParam<PacketEncoding> {};

// The second row of the packet has empty texts and the third has nulls, so each encoding also has
// to keep these two apart.
TEST_P(RoundTrip, EveryTypeNullsAndBig5) {
    const bool xml = GetParam() == PacketEncoding::Xml;
    const DataPacket packet = everyTypePacket(xml);  // fixed-point goes through XML only
    const QByteArray bytes = writeDataPacket(packet, GetParam());
    // Shows that the writer used the encoding it was asked for. The reader takes either, so the
    // comparison that follows would pass with the wrong one.
    EXPECT_EQ(bytes.startsWith("\x96\x19\xE0\xBD"), !xml);
    expectSamePacket(packet, readDataPacket(bytes, kSource));
}

// Takes the packet through a real file, which covers the file functions as well as those that work
// in memory. The checks after the comparison pin the layout of the rights packet itself: a wrong
// layout that is written and read alike would pass the comparison.
TEST_P(RoundTrip, RightsFileThroughDisk) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    // The second row leaves its first number null, which must not turn into 0 on the way.
    const DataPacket packet = makeRightsPacket({{QStringLiteral("FormItemTree"), 1, 0, 2, -1},
                                                {QStringLiteral("FormOther"), QVariant(), 1, 1, 1}});
    writeDataPacketFile(path, packet, GetParam());
    const DataPacket got = readDataPacketFile(path);
    expectSamePacket(packet, got);
    ASSERT_EQ(got.fields.size(), 5);
    EXPECT_EQ(got.fields[0].name, QStringLiteral("Form_name"));
    EXPECT_EQ(got.fields[0].type, FieldType::String);
    EXPECT_EQ(got.fields[0].width, 30);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(got.fields[i].type, FieldType::Integer);
    EXPECT_EQ(got.rows[0][4], QVariant(qint64(-1)));
    EXPECT_TRUE(isNull(got.rows[1][1]));
}

// Two kinds of empty: a packet without columns, and one with five columns but no rows, whose
// column definitions still have to come back.
TEST_P(RoundTrip, NoFieldsAndNoRows) {
    DataPacket empty;
    EXPECT_EQ(readDataPacket(writeDataPacket(empty, GetParam()), kSource).fields.size(), 0);
    DataPacket rightsOnly = makeRightsPacket({});
    expectSamePacket(rightsOnly, readDataPacket(writeDataPacket(rightsOnly, GetParam()), kSource));
}

// The lambda puts Binary or Xml at the end of each test's name in place of an index, so a failure
// shows the encoding.
INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrip, ::testing::Values(PacketEncoding::Binary, PacketEncoding::Xml),
                         [](const auto& info) { return info.param == PacketEncoding::Binary ? "Binary" : "Xml"; });

// Each block takes a new packet and breaks one thing in it, so a refusal has one cause. Where a
// single encoding is tried, the limit belongs to that encoding: decimals and the long text to the
// binary one, the control character to XML.
TEST(Writer, RefusesWhatTheEncodingCannotHold) {
    DataPacket dec = everyTypePacket(true);
    EXPECT_THROW(writeDataPacket(dec, PacketEncoding::Binary), PlatformError);

    DataPacket p = makeRightsPacket({{QStringLiteral("x")}});
    p.rows[0].set(1, qint64(1) << 40);  // does not fit 4 bytes
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    p = makeRightsPacket({{QStringLiteral("x")}});
    // Widened to eight bytes so that the value meets the limit of a 64-bit integer, about 9.2e18,
    // and not that of the four-byte column.
    p.fields[1].byteSize = 8;
    p.rows[0].set(1, 1e30);  // no 8-byte whole number is near it: refused, not wrapped
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    p = makeRightsPacket({{QString(300, u'a')}});  // longer than a 1-byte length prefix holds
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);

    p = makeRightsPacket({{QStringLiteral("bell\x07")}});
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    p = makeRightsPacket({{QStringLiteral("x")}});
    // A row can be replaced by one of another length, so the mismatch, here four values for five
    // columns, has to be noticed when the packet is written.
    QVector<QVariant> shortRow = p.rows[0].toVector();
    shortRow.removeLast();
    p.rows[0] = shortRow;
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);
}

// Checks the written bytes at fixed offsets. A round trip alone would miss a mistake that the
// writer and the reader make in the same way.
TEST(Writer, BinaryHeaderAndFirstRecordFollowTheFormat) {
    const QByteArray b = writeDataPacket(makeRightsPacket({{QStringLiteral("AB"), 1, 0, 1, 0}}), PacketEncoding::Binary);
    ASSERT_GE(b.size(), 24);
    // Reads a number of width bytes, lowest first. The cast to quint8 has to come before the
    // widening, because char may be signed and a byte such as BD would then fill the higher bits
    // with ones.
    auto u = [&](int at, int width) {
        quint32 v = 0;
        for (int i = 0; i < width; ++i) v |= quint32(quint8(b[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(b.left(4), QByteArray::fromHex("9619E0BD"));
    EXPECT_EQ(u(4, 4), 1u);
    EXPECT_EQ(u(8, 4), 24u);
    EXPECT_EQ(u(12, 2), 5u);
    EXPECT_EQ(u(14, 4), 1u);
    EXPECT_EQ(u(18, 4), 3u);
    // Descriptors and properties vary in length, so the start of the records is taken from the
    // header and not assumed.
    const int first = int(u(22, 2));
    // The first descriptor: "Form_name", prefix width 1, type 9 varying.
    EXPECT_EQ(b.mid(24, 10), QByteArray("\x09" "Form_name"));
    // The length byte and the nine letters take offsets 24 to 33, so the prefix width stands at 34
    // and the type word at 36.
    EXPECT_EQ(u(34, 2), 1u);
    EXPECT_EQ(u(36, 2), 0x49u);
    // The record: status 0, two status bytes (5 fields), then "AB" and four int32.
    ASSERT_EQ(b.size(), first + 1 + 2 + 3 + 16);
    // 00 is the record status, 00 00 are the states of the five fields, 02 is the length of the
    // text and 41 42 is "AB". The numbers start six bytes in.
    EXPECT_EQ(b.mid(first, 6), QByteArray::fromHex("00000002" "4142"));
    EXPECT_EQ(b.mid(first + 6), QByteArray::fromHex("01000000" "00000000" "01000000" "00000000"));
}

// ---------------------------------------------------------------------------

// A row keeps some kinds of value in a packed form: each reads back with its own type and
// value, also after it is replaced by a value of another kind or removed.
// The same type and the same value: a decimal by its digits and scale, a float by its sign too.
::testing::AssertionResult sameValue(const QVariant& got, const QVariant& want) {
    if (got.metaType() != want.metaType())
        return ::testing::AssertionFailure() << "type " << got.typeName() << " instead of " << want.typeName();
    // Equality takes 0.0 and -0.0 for the same number, so a double needs the look at its sign
    // below. For decimals this first result is replaced by a comparison of their parts.
    bool same = got == want;
    if (want.metaType() == QMetaType::fromType<Decimal>())
        same = got.value<Decimal>().unscaled == want.value<Decimal>().unscaled &&
               got.value<Decimal>().scale == want.value<Decimal>().scale;
    else if (want.metaType().id() == QMetaType::Double)
        same = same && std::signbit(got.toDouble()) == std::signbit(want.toDouble());
    if (!same) return ::testing::AssertionFailure() << got.toString().toStdString() << " instead of " << want.toString().toStdString();
    return ::testing::AssertionSuccess();
}

TEST(Row, EveryKindOfValueReadsBackAsStored) {
    Decimal money;
    money.unscaled = -1234;
    money.scale = 2;
    // The order matters. Index 10 is checked by number at the end, and the null date comes last,
    // so that shifting the values by one place later puts a null over the int at index 14.
    const QVector<QVariant> values = {
        QVariant(qint64(-9223372036854775807LL - 1)), QVariant(0.1), QVariant(-0.0), QVariant(true), QVariant(false),
        QVariant(QDate(1, 1, 1)), QVariant(QDate(9999, 12, 31)), QVariant(QTime(23, 59, 59, 999)), QVariant(QTime(0, 0)),
        QVariant(QDateTime(QDate(2000, 1, 2), QTime(3, 4, 5, 6))), QVariant(QStringLiteral("許功")), QVariant(QString("")),
        QVariant(QByteArray("\0\1", 2)), QVariant::fromValue(money), QVariant(int(7)), QVariant(QDate()),
    };
    const PacketRow row(values);
    ASSERT_EQ(row.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        if (isNull(values[i])) EXPECT_FALSE(row[i].isValid());  // a null is not kept
        else EXPECT_TRUE(sameValue(row[i], values[i]));
    }
    // Each value replaced by the next one's, so that each kind meets another; the last removed.
    PacketRow changed = row;
    // Index 0 changes from an integer to the double 0.1, index 3 from true to false, index 4 from
    // false to a date, and so on up to index 14.
    for (qsizetype i = 0; i + 1 < values.size(); ++i) changed.set(i, values[i + 1]);
    changed.set(values.size() - 1, QVariant());
    // Taken after the changes, so that single access and toVector() are both checked on cells
    // whose kind of value has changed.
    const QVector<QVariant> all = changed.toVector();
    ASSERT_EQ(all.size(), values.size());
    for (qsizetype i = 0; i + 1 < values.size(); ++i) {
        SCOPED_TRACE(i);
        if (isNull(values[i + 1])) {
            EXPECT_FALSE(changed[i].isValid());
        } else {
            EXPECT_TRUE(sameValue(changed[i], values[i + 1]));
            EXPECT_TRUE(sameValue(all[i], values[i + 1]));
        }
    }
    EXPECT_FALSE(changed[values.size() - 1].isValid());
    EXPECT_TRUE(sameValue(row[10], QVariant(QStringLiteral("許功"))));  // the copy changed, not its source
}

// Of the five records, 1 and 4 are superseded and 5 is a deletion, which leaves two rows. Row 0
// shows the chain at work: its name comes from record 1, because record 3 marks that field
// unchanged, and its number comes from record 3.
TEST(HandBuiltBinary, ChangeLogDeletedRowsNullsAndBig5) {
    const DataPacket p = readDataPacket(changeLogFile(), kSource);
    ASSERT_EQ(p.fields.size(), 2);
    EXPECT_EQ(p.fields[0].name, QStringLiteral("Form_name"));
    EXPECT_EQ(p.fields[0].width, 30);
    EXPECT_EQ(p.fields[1].type, FieldType::Integer);
    ASSERT_EQ(p.rows.size(), 2);
    // The modified record keeps the place of its original, the inserted one follows.
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("FormA")));
    EXPECT_EQ(p.rows[0][1], QVariant(qint64(0)));
    EXPECT_EQ(p.rows[1][0], QVariant(QStringLiteral("許功蓋")));
    EXPECT_TRUE(isNull(p.rows[1][1]));
}

// An unchanged field takes its value from the predecessor. The log entry (1, 0, 4) names none, so
// there is nothing to take, and the field has to read as null and not cause an error.
TEST(HandBuiltBinary, UnchangedFieldOfAnInsertIsNull) {
    Bytes rec;
    rec.u8(0x04).u8(0x02);  // inserted, field unchanged with no predecessor
    const QByteArray f = binFile({{"S_EDIT", 4, 0x01}}, 1, rec.b, changeLogProp({1, 0, 4}), 1);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 1);
    EXPECT_TRUE(isNull(p.rows[0][0]));
}

// Integers of each width come out as qint64. The signed columns need their sign carried over from
// one or two bytes, while FFFFFFFF in the unsigned column has to give 4294967295 and not -1. Both
// kinds of text come out as QString.
TEST(HandBuiltBinary, EveryFieldType) {
    const DataPacket p = readDataPacket(everyTypeFile(), kSource);
    ASSERT_EQ(p.fields.size(), 12);
    ASSERT_EQ(p.rows.size(), 1);
    const PacketRow& r = p.rows[0];
    EXPECT_EQ(r[0], QVariant(qint64(-128)));
    EXPECT_EQ(r[1], QVariant(qint64(-2)));
    EXPECT_EQ(r[2], QVariant(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(r[3], QVariant(qint64(4294967295LL)));
    EXPECT_TRUE(p.fields[3].unsignedInt);
    EXPECT_EQ(r[4], QVariant(true));
    EXPECT_EQ(r[5], QVariant(1.5));
    EXPECT_EQ(r[6], QVariant(QDate(2000, 1, 1)));
    EXPECT_EQ(r[7], QVariant(QTime(13, 45, 30, 250)));
    EXPECT_EQ(r[8], QVariant(QDateTime(QDate(2000, 1, 1), QTime(13, 45, 30, 250))));
    EXPECT_EQ(r[9], QVariant(QStringLiteral("許A")));
    EXPECT_TRUE(p.fields[9].wide);
    EXPECT_EQ(p.fields[10].type, FieldType::Memo);
    EXPECT_EQ(r[10], QVariant(QStringLiteral("ab中")));
    EXPECT_EQ(p.fields[11].type, FieldType::Blob);
    EXPECT_EQ(r[11], QVariant(QByteArray::fromHex("00FF10")));
}

// The third argument selects the code page for 8-bit text. The tests with Big5 text leave it out
// and are read as code page 950, where E9 is a lead byte and no character alone, so this result
// shows that the argument is used.
TEST(HandBuiltBinary, OtherCodePage) {
    Bytes rec;
    rec.u8(0).u8(0).name(QByteArray::fromHex("E9"));
    const QByteArray f = binFile({{"N", 1, 0x49}}, 1, rec.b);
    EXPECT_EQ(readDataPacket(f, kSource, 1252).rows[0][0], QVariant(QStringLiteral("é")));
}

TEST(HandBuiltBinary, WideRecordsMostlyNullThroughTheChangeLog) {
    // 1,000 int32 columns. Record 1 inserts values in columns 0, 3 and 999; record 2 modifies
    // it: column 3 unchanged, column 999 null, column 500 a new value, the rest unchanged;
    // record 3 inserts a row of nulls but for column 998.
    const int n = 1000;
    QVector<Col> cols;
    for (int i = 0; i < n; ++i) cols.append({"C" + QByteArray::number(i), 4, 0x01});
    // Packs a state for each column, with otherwise for columns that are not in states. Column f
    // goes into byte f / 4, shifted by 2 * (f % 4) bits: column 999 takes the top two bits of byte
    // 249, where null is 40. A thousand columns need 250 bytes.
    auto statusBytes = [&](const QMap<int, int>& states, int otherwise) {
        QByteArray b((n + 3) / 4, '\0');
        for (int f = 0; f < n; ++f) b[f / 4] = char(quint8(b[f / 4]) | (states.value(f, otherwise) << (2 * (f % 4))));
        return b;
    };
    Bytes rec;
    // Values follow the states in column order and for columns in state 0 alone, so 10, 13 and
    // 1999 belong to columns 0, 3 and 999. A state changed here without its value would shift what
    // is read after it.
    rec.u8(0x04).raw(statusBytes({{0, 0}, {3, 0}, {999, 0}}, 1)).u32(10).u32(13).u32(1999);
    rec.u8(0x08).raw(statusBytes({{999, 1}, {500, 0}}, 2)).u32(1500);
    rec.u8(0x04).raw(statusBytes({{998, 0}}, 1)).u32(1998);
    const QByteArray f = binFile(cols, 3, rec.b, changeLogProp({1, 0, 4, 2, 1, 8, 3, 0, 4}), 1);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    ASSERT_EQ(p.rows[0].size(), n);
    const QVector<QVariant> first = p.rows[0].toVector();
    // Expected are 10 and 13 carried over from record 1 and the new 1500. The 1999 of record 1 is
    // gone, because record 2 sets column 999 to null, which differs from leaving it unchanged.
    for (int c = 0; c < n; ++c) {
        SCOPED_TRACE(c);
        const QMap<int, qint64> want = {{0, 10}, {3, 13}, {500, 1500}};
        if (want.contains(c)) EXPECT_EQ(first[c], QVariant(want[c]));
        else EXPECT_TRUE(isNull(first[c]));
    }
    // A row counts cells for its values and none for nulls, so this row of a thousand columns has
    // one.
    EXPECT_EQ(p.rows[1].cellCount(), 1);
    EXPECT_EQ(p.rows[1][998], QVariant(qint64(1998)));
    // Written again in both encodings, the rows read back the same.
    for (PacketEncoding e : {PacketEncoding::Binary, PacketEncoding::Xml}) {
        const DataPacket again = readDataPacket(writeDataPacket(p, e), kSource);
        ASSERT_EQ(again.rows.size(), 2);
        EXPECT_EQ(again.rows[0].toVector(), first);
        EXPECT_EQ(again.rows[1].toVector(), p.rows[1].toVector());
    }
}

// The first row has every third column from C299 down to C2, each with seven times its number, so
// C299 holds 2093. It stands between two attributes that match no column and must neither fail nor
// take a cell.
TEST(HandBuiltXml, AttributesInAnyOrderAndUnknownOnesIgnored) {
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET><METADATA><FIELDS>)";
    for (int i = 0; i < 300; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    x += R"(</FIELDS></METADATA><ROWDATA><ROW Other="x")";
    for (int i = 299; i >= 0; i -= 3) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i * 7) + "\"";
    x += R"( RowState="4"/><ROW C5="" C7="7"/></ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // 299 % 3 is 2, so columns 2, 5, 8 and so on have values and the other two thirds are
        // missing from the row.
        if (i % 3 == 299 % 3) EXPECT_EQ(p.rows[0][i], QVariant(qint64(i * 7)));
        else EXPECT_TRUE(isNull(p.rows[0][i]));
    }
    EXPECT_TRUE(isNull(p.rows[1][5]));
    EXPECT_EQ(p.rows[1][7], QVariant(qint64(7)));
    // C5 is present but empty, which for a number means null, so C7 is the one cell.
    EXPECT_EQ(p.rows[1].cellCount(), 1);
}

// ---------------------------------------------------------------------------

// A row's attributes find their columns by name in the file's own bytes, whatever the
// encoding, in column order or not.
TEST(HandBuiltXml, NonAsciiAttributeNamesFindTheirColumns) {
    struct Case {
        const char* name;
        QByteArray declaration;
        QByteArray attrName;  // as the file holds it
    };
    // Each name is given as raw bytes that go unchanged into both the FIELD and the ROW elements.
    // The declaration decides how the reader decodes them, and the two places have to agree under
    // each of the three.
    const QVector<Case> cases = {
        {"UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", QByteArray("\xE5\x90\x8D\xE7\xA8\xB1")},
        {"undeclared", R"(<?xml version="1.0"?>)", QByteArray("\xE9t\xE9")},
        {"big5", R"(<?xml version="1.0" encoding="big5"?>)", QByteArray::fromHex("A657BAD9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray x = c.declaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"" + c.attrName +
                       "\" fieldtype=\"i4\"/>";
        for (int i = 1; i <= 10; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
        // The first row lists the columns in order. The second lists them backwards and leaves out
        // C1, so a reader that went by position would put values in the wrong columns.
        x += "</FIELDS></METADATA><ROWDATA><ROW " + c.attrName + "=\"5\"";
        for (int i = 1; i <= 10; ++i) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        x += "/><ROW C10=\"1\" C9=\"2\" C8=\"3\" C7=\"4\" C6=\"5\" C5=\"6\" C4=\"7\" C3=\"8\" C2=\"9\" " + c.attrName +
             "=\"-6\"/></ROWDATA></DATAPACKET>";
        const DataPacket p = readDataPacket(x, kSource);
        ASSERT_EQ(p.rows.size(), 2);
        EXPECT_EQ(p.rows[0][0], QVariant(qint64(5)));
        EXPECT_EQ(p.rows[0][10], QVariant(qint64(10)));
        EXPECT_EQ(p.rows[1][0], QVariant(qint64(-6)));
        EXPECT_EQ(p.rows[1][2], QVariant(qint64(9)));
        EXPECT_TRUE(isNull(p.rows[1][1]));
    }
}

// Rows of plain numbers and texts are read as they are scanned; any other row the general
// way. Both give the same values: an unknown attribute at the end sends a row the general way.
TEST(HandBuiltXml, PlainRowsReadAsTheGeneralWayReadsThem) {
    // Besides plain values there are leading zeros, a plus sign, a character reference, empty and
    // missing attributes, and a changed order. Two rows have to be refused: 1.5 is no whole
    // number, and 4294967296 is 2^32, too large for four bytes.
    const QVector<QByteArray> rows = {
        R"(N="5" S="x" W="y")", R"(N="-2147483648" S="" W="")", R"(N="" S="許功" W="蓋")", R"(N="007")",
        R"(S="a b" N="1")", R"(N="+5" S="x")", R"(N="1.5")", R"(N="4294967296")", R"(W="&#x41;" N="2")",
    };
    for (const char* declaration : {R"(<?xml version="1.0" encoding="UTF-8"?>)", R"(<?xml version="1.0"?>)"}) {
        for (const QByteArray& attributes : rows) {
            SCOPED_TRACE(std::string(declaration) + " " + attributes.toStdString());
            // Returns the first row together with an error text, one of which is empty, so that
            // refusals can be compared as well as values. After an error both vectors are empty
            // and the loop over the cells has nothing to do.
            const auto read = [&](const QByteArray& extra) {
                const QByteArray x = QByteArray(declaration) + R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="N" fieldtype="i4"/>)"
                                     R"(<FIELD attrname="S" fieldtype="string" WIDTH="10"/><FIELD attrname="W" fieldtype="string.uni" WIDTH="20"/>)"
                                     R"(</FIELDS></METADATA><ROWDATA><ROW )" + attributes + extra + R"(/></ROWDATA></DATAPACKET>)";
                try {
                    return std::make_pair(readDataPacket(x, kSource).rows.value(0).toVector(), std::string());
                } catch (const PlatformError& e) {
                    return std::make_pair(QVector<QVariant>(), std::string(e.what()));
                }
            };
            const auto plain = read("");
            const auto general = read(R"( Unknown="1")");
            // A refused row must give the same message both ways, so a user sees no difference
            // between them.
            EXPECT_EQ(plain.second, general.second);
            ASSERT_EQ(plain.first.size(), general.first.size());
            for (qsizetype i = 0; i < plain.first.size(); ++i) {
                SCOPED_TRACE(i);
                if (isNull(general.first[i])) EXPECT_TRUE(isNull(plain.first[i]));
                else EXPECT_TRUE(sameValue(plain.first[i], general.first[i]));
            }
        }
    }
}

// Whole numbers as other writers may put them read as the number they stand for.
TEST(HandBuiltXml, WholeNumbersInEveryWrittenForm) {
    // The references spell single digits: &#49; is 1 and &#x32; is 2, so both texts read as 12.
    // The last two cases are the limits of a four-byte integer.
    const QVector<std::pair<QByteArray, qint64>> cases = {
        {"007", 7}, {"-0", 0}, {"+5", 5}, {" 5", 5}, {"&#49;2", 12}, {"1&#x32;", 12},
        {"-2147483648", -2147483648LL}, {"2147483647", 2147483647LL},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.constData());
        const QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET><METADATA><FIELDS>)"
                             R"(<FIELD attrname="N" fieldtype="i4"/></FIELDS></METADATA><ROWDATA><ROW N=")" + text +
                             R"("/></ROWDATA></DATAPACKET>)";
        const DataPacket p = readDataPacket(x, kSource);
        ASSERT_EQ(p.rows.size(), 1);
        EXPECT_EQ(p.rows[0][0], QVariant(expected));
    }
}

TEST(HandBuiltXml, Utf8DeclaredIndentedWithoutParams) {
    // The text starts with a UTF-8 byte order mark and has blanks and line ends between the
    // elements. The second column has two names: the rows use attrname, while the field in the
    // packet gets fieldname, which may hold a space.
    const QByteArray x = QByteArray("\xEF\xBB\xBF") + R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<DATAPACKET Version="2.0">
  <METADATA>
    <FIELDS>
      <FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/>
      <FIELD attrname="Species_No" fieldname="Species No" fieldtype="i4" required="true"/>
    </FIELDS>
  </METADATA>
  <ROWDATA>
    <ROW Form_name="商品分類設置" Species_No="12"/>
    <ROW Form_name="" Species_No=""/>
  </ROWDATA>
</DATAPACKET>
)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.fields.size(), 2);
    EXPECT_EQ(p.fields[1].name, QStringLiteral("Species No"));
    EXPECT_TRUE(p.fields[1].required);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("商品分類設置")));
    EXPECT_EQ(p.rows[0][1], QVariant(qint64(12)));
    // QString equality does not tell a null text from an empty one, so this check passes for both,
    // and the next one settles which it is.
    EXPECT_EQ(p.rows[1][0], QVariant(QString()));
    EXPECT_FALSE(isNull(p.rows[1][0]));  // attr="" is an empty value
    EXPECT_TRUE(isNull(p.rows[1][1]));   // an empty number reads as null
}

TEST(HandBuiltXml, UndeclaredEncodingTakesBytesOfTheCodePage) {
    // Without a declared encoding, a reference up to 255 is one byte of the code page, so four
    // references make two characters here. 35377 is 8A31 in hexadecimal and too large for a byte,
    // so it is taken as a code point. The byte 5C is also the ASCII backslash, which is why a pair
    // has to be decoded as a whole.
    const QByteArray x = QByteArray(R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                                    R"(<FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/></FIELDS><PARAMS/></METADATA><ROWDATA>)"
                                    R"(<ROW Form_name="&#179;&#92;&#165;&#92;"/>)"   // references to the bytes B3 5C A5 5C
                                    R"(<ROW Form_name="&#35377;"/>)"                 // a code point above U+00FF
                                    R"(<ROW Form_name=")") + QByteArray::fromHex("B35CA55C") + R"("/>)"  // raw bytes
                         R"(<ROW Form_name="a &amp; &lt;&gt;&quot;&apos;"/></ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 4);
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("許功")));
    EXPECT_EQ(p.rows[1][0], QVariant(QStringLiteral("許")));
    EXPECT_EQ(p.rows[2][0], QVariant(QStringLiteral("許功")));
    EXPECT_EQ(p.rows[3][0].toString(), QStringLiteral("a & <>\"'"));
}

TEST(HandBuiltXml, DeclaredCodePageEncodings) {
    // Three names of the same code page, in lower and upper case. Declaring it changes what a
    // reference means: &#179; is then the character U+00B3 and no longer the byte B3.
    for (const char* encoding : {"big5", "windows-950", "CP950"}) {
        SCOPED_TRACE(encoding);
        const QByteArray x = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
                             R"("?><DATAPACKET><METADATA><FIELDS><FIELD attrname="Form_name" fieldtype="string"/>)"
                             R"(</FIELDS></METADATA><ROWDATA><ROW Form_name=")" + QByteArray::fromHex("B35CA55CBB5C") +
                             R"("/><ROW Form_name="&#35377;&#179;"/></ROWDATA></DATAPACKET>)";
        const DataPacket p = readDataPacket(x, kSource);
        ASSERT_EQ(p.rows.size(), 2);
        EXPECT_EQ(p.rows[0][0].toString(), QStringLiteral("許功蓋"));
        EXPECT_EQ(p.rows[1][0].toString(), QStringLiteral("許³"));  // references are code points here
    }
}

TEST(HandBuiltXml, EveryTypeAsText) {
    // Dates are written as yyyymmdd, and in a time the milliseconds follow the seconds without a
    // point, so 30250 is 30.250 seconds. The type bin.hex holds base64, where AP8Q gives 00 FF 10;
    // with SUBTYPE "Text" it is a memo and holds plain text instead. The two booleans differ in
    // case, and both spellings have to be read.
    const QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="I1" fieldtype="i1"/><FIELD attrname="U4" fieldtype="ui4"/><FIELD attrname="I8" fieldtype="i8"/>
<FIELD attrname="B" fieldtype="boolean"/><FIELD attrname="R" fieldtype="r8" SUBTYPE="Money"/>
<FIELD attrname="F" fieldtype="fixedFMT" WIDTH="18" DECIMALS="2"/><FIELD attrname="D" fieldtype="date"/>
<FIELD attrname="T" fieldtype="time"/><FIELD attrname="TS" fieldtype="DateTime"/>
<FIELD attrname="BIN" fieldtype="bin.hex" SUBTYPE="Graphics"/><FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text"/>
<FIELD attrname="W" fieldtype="string.uni" WIDTH="20"/></FIELDS><PARAMS LCID="1028"/></METADATA><ROWDATA>
<ROW I1="-128" U4="4294967295" I8="-9223372036854775808" B="TRUE" R="12.5" F="-0.05" D="20001231"
 T="13:45:30250" TS="20000101T13:45:30250" BIN="AP8Q" M="line1&#10;line2" W="許"/>
<ROW B="false" TS="20000102"/>
</ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    const PacketRow& r = p.rows[0];
    EXPECT_EQ(r[0], QVariant(qint64(-128)));
    EXPECT_EQ(r[1], QVariant(qint64(4294967295LL)));
    EXPECT_EQ(r[2], QVariant(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(r[3], QVariant(true));
    EXPECT_EQ(r[4], QVariant(12.5));
    EXPECT_EQ(p.fields[4].subtype, QStringLiteral("Money"));
    EXPECT_EQ(p.fields[5].type, FieldType::Decimal);
    EXPECT_EQ(p.fields[5].decimals, 2);
    // The text -0.05 has two decimals, so it is kept as -5 with scale 2 and does not pass through
    // a double.
    EXPECT_EQ(r[5].value<Decimal>().unscaled, -5);
    EXPECT_EQ(r[5].value<Decimal>().scale, 2);
    EXPECT_EQ(r[6], QVariant(QDate(2000, 12, 31)));
    EXPECT_EQ(r[7], QVariant(QTime(13, 45, 30, 250)));
    EXPECT_EQ(r[8], QVariant(QDateTime(QDate(2000, 1, 1), QTime(13, 45, 30, 250))));
    EXPECT_EQ(p.fields[9].type, FieldType::Blob);
    EXPECT_EQ(r[9], QVariant(QByteArray::fromHex("00FF10")));
    EXPECT_EQ(p.fields[10].type, FieldType::Memo);
    EXPECT_EQ(r[10], QVariant(QStringLiteral("line1\nline2")));
    EXPECT_EQ(r[11], QVariant(QStringLiteral("許")));
    EXPECT_EQ(p.rows[1][3], QVariant(false));
    EXPECT_TRUE(isNull(p.rows[1][0]));  // a missing attribute is null
    EXPECT_EQ(p.rows[1][8], QVariant(QDateTime(QDate(2000, 1, 2), QTime(0, 0))));  // midnight: no time part
}

TEST(HandBuiltXml, MarkupAroundTheElementsAndAttributeValueRules) {
    // Comments, processing instructions and single quotes anywhere they may stand; literal
    // tabs and line ends in a value read as blanks, references to them as themselves.
    const QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- written by hand -->\n"
                         "<DATAPACKET Version='2.0'><?host note?><METADATA><FIELDS>"
                         "<FIELD attrname = 'Form_name' fieldtype=\"string\" WIDTH=\"30\" ></FIELD>"
                         "<!-- a < b --></FIELDS></METADATA><ROWDATA>\n"
                         "<ROW Form_name=\"a\tb\r\nc\nd\"/><ROW Form_name='x&#9;y&#10;z&#x8A31;&apos;\"'></ROW>"
                         "</ROWDATA></DATAPACKET>\n<!-- end -->\n";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    // Carriage return and line feed together count as one line end, so the tab, the pair and the
    // single line feed give three blanks, not four.
    EXPECT_EQ(p.rows[0][0].toString(), QStringLiteral("a b c d"));
    EXPECT_EQ(p.rows[1][0].toString(), QStringLiteral("x\ty\nz許'\""));
}

TEST(HandBuiltXml, RowStateAndChangeLog) {
    // CHANGE_LOG holds the same triplets as in the binary encoding, written as text. Record 3
    // replaces 1 and record 5 deletes 4, so A2 takes the first place, B follows as an untouched
    // insert, and C is gone.
    const QByteArray x = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/><FIELD attrname="S_BROWSE" fieldtype="i4"/></FIELDS>
<PARAMS CHANGE_LOG="1 0 4 2 0 4 3 1 8 4 0 4 5 4 2"/></METADATA><ROWDATA>
<ROW RowState="5" Form_name="A" S_BROWSE="1"/><ROW RowState="4" Form_name="B" S_BROWSE="1"/>
<ROW RowState="8" Form_name="A2" S_BROWSE="0"/><ROW RowState="4" Form_name="C" S_BROWSE="1"/>
<ROW RowState="2" Form_name="C" S_BROWSE="1"/></ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("A2")));
    EXPECT_EQ(p.rows[0][1], QVariant(qint64(0)));
    EXPECT_EQ(p.rows[1][0], QVariant(QStringLiteral("B")));
}

// ---------------------------------------------------------------------------

struct BadCase {
    // Put into the trace, so a failure inside the loop shows which case it belongs to.
    const char* name;
    QByteArray bytes;
    const char* expected;  // part of the error text
};

// Takes b by value, so the sound file a case starts from stays as it was for the next one. The
// position has to lie within the bytes.
QByteArray withByte(QByteArray b, qsizetype at, char v) {
    b[at] = v;
    return b;
}

// Columns C0..C11 of i4 and one row of them in column order, after the attributes before
// and followed by those after.
QByteArray wideXml(const QByteArray& after = {}, const QByteArray& before = {}) {
    // before and after are pasted straight against the other attributes, so each has to begin with
    // a blank unless it is empty. A column named in before comes ahead of C0, which puts the row
    // out of column order.
    QByteArray x = "<DATAPACKET><METADATA><FIELDS>";
    for (int i = 0; i < 12; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    x += "</FIELDS></METADATA><ROWDATA><ROW" + before;
    for (int i = 0; i < 12; ++i) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return x + after + "/></ROWDATA></DATAPACKET>";
}

// Each case has to be refused with a message that names the input and contains the expected words.
// Those words are part of the test, so rewording a message in the reader breaks a case even though
// the input is still refused.
TEST(BadInput, ClearErrorNamingTheFile) {
    const QByteArray good = changeLogFile();
    // Stops after METADATA with one integer column, so a case adds just the rows or the markup
    // that is wrong.
    const QByteArray xmlHead = R"(<?xml version="1.0"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                               R"(<FIELD attrname="S_BROWSE" fieldtype="i4"/></FIELDS></METADATA>)";
    Bytes r1;
    // A status byte, one state byte and a four-byte value make six bytes. The cases use them
    // whole, with a byte too many, and under a header that counts two records.
    r1.u8(0).u8(0).u32(1);
    const QByteArray oneInt = r1.b;
    // The first cases alter header bytes: 9 turns the header size into 7F18, 17 is the top byte of
    // the record count, 12 and 13 hold the column count, and 24 is the length of the first name.
    // The array count 0x40000000 times four bytes is 2^32, which would come out as 0 in 32 bits.
    // The time 86400000 is one past the last millisecond of a day.
    const QVector<BadCase> cases = {
        {"empty", QByteArray(), "empty"},
        {"white space", QByteArray("  \n"), "white space"},
        {"random bytes", QByteArray::fromHex("5e1f00c3a9ff12"), "not a record-set file"},
        {"wrong magic", withByte(good, 3, '\xBE'), "not a record-set file"},
        {"short header", good.left(13), "truncated"},
        {"version 9", withByte(good, 4, 9), "version 9"},
        {"header size past the end", withByte(good, 9, 0x7F), "header size"},
        {"record count past the end", withByte(good, 17, 0x10), "records"},
        {"field count past the end", withByte(withByte(good, 12, char(0xFF)), 13, char(0xFF)),
         "the header counts 65535 fields"},
        {"name length past the end", withByte(good, 24, char(0xFF)), "truncated"},
        {"unknown field type", binFile({{"S_EDIT", 4, 0x0F}}, 1, oneInt), "unsupported field type 15 in column S_EDIT"},
        {"type code 12", binFile({{"X", 4, 0x0C}}, 0, {}), "unsupported field type 12 in column X"},
        {"BCD", binFile({{"P", 34, 0x05}}, 0, {}), "BCD"},
        {"nested table", binFile({{"Lines", 4, 0x401}}, 0, {}), "nested"},
        {"integer of 3 bytes", binFile({{"I", 3, 0x01}}, 0, {}), "integer of 3 bytes"},
        {"float of 4 bytes", binFile({{"R", 4, 0x04}}, 0, {}), "float of 4 bytes"},
        {"length prefix of 3", binFile({{"S", 3, 0x49}}, 0, {}), "length prefix of 3 bytes"},
        {"duplicate column", binFile({{"A", 4, 0x01}, {"a", 4, 0x01}}, 0, {}), "occurs twice"},
        {"field status invalid", binFile({{"I", 4, 0x01}}, 1, Bytes().u8(0).u8(3).b), "status invalid"},
        {"string longer than the file", binFile({{"S", 2, 0x49}}, 1, Bytes().u8(0).u8(0).u16(500).raw("ab").b),
         "length of 500 bytes"},
        {"bytes after the last record", binFile({{"I", 4, 0x01}}, 1, oneInt + "x"), "after the last record"},
        {"record missing", binFile({{"I", 4, 0x01}}, 2, oneInt), "truncated"},
        {"day number 0", binFile({{"D", 4, 0x06}}, 1, Bytes().u8(0).u8(0).u32(0).b), "day number 0"},
        {"time past midnight", binFile({{"T", 4, 0x07}}, 1, Bytes().u8(0).u8(0).u32(86400000).b), "no time of day"},
        {"timestamp NaN", binFile({{"TS", 8, 0x08}}, 1, Bytes().u8(0).u8(0).u64(0x7FF8000000000000ULL).b), "timestamp"},
        {"odd UTF-16", binFile({{"W", 1, 0x4A}}, 1, Bytes().u8(0).u8(0).u8(1).raw("a").b), "odd number"},
        {"predecessor after entry", binFile({{"I", 4, 0x01}}, 1, oneInt, changeLogProp({1, 1, 8}), 1), "does not come before"},
        {"entry past the records", binFile({{"I", 4, 0x01}}, 1, oneInt, changeLogProp({9, 0, 4}), 1), "names record 9"},
        {"change log not triplets", binFile({{"I", 4, 0x01}}, 1, oneInt, changeLogProp({1, 0}), 1), "whole number of entries"},
        {"array count past the end", binFile({{"I", 4, 0x01}}, 0, {}, Bytes().name("CHANGE_LOG").u16(4).u16(0x82).u32(0x40000000).b, 1),
         "truncated"},
        {"XML with a DTD", R"(<?xml version="1.0"?><!DOCTYPE DATAPACKET [<!ENTITY x "boom">]><DATAPACKET/>)", "document type"},
        {"XML external entity", R"(<!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd">]><DATAPACKET>&e;</DATAPACKET>)", "document type"},
        {"XML other root", "<ROOT/>", "root element is not DATAPACKET"},
        {"XML without FIELDS", R"(<DATAPACKET><ROWDATA/></DATAPACKET>)", "before METADATA"},
        {"XML without METADATA", R"(<DATAPACKET/>)", "no METADATA/FIELDS"},
        {"XML unknown entity", xmlHead + R"(<ROWDATA><ROW S_BROWSE="&foo;"/></ROWDATA></DATAPACKET>)", "Power.dat"},
        {"XML cut short", xmlHead + "<ROWDATA><ROW S_BR", "Power.dat"},
        {"XML not a whole number", xmlHead + R"(<ROWDATA><ROW S_BROWSE="1.5"/></ROWDATA></DATAPACKET>)",
         "row 1, column S_BROWSE: \"1.5\" is not a valid whole number"},
        {"XML i4 out of range", xmlHead + R"(<ROWDATA><ROW S_BROWSE="4294967296"/></ROWDATA></DATAPACKET>)", "row 1"},
        {"XML unknown field type",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="N" fieldtype="nested"/></FIELDS></METADATA></DATAPACKET>)",
         "unsupported field type nested in column N"},
        {"XML bad date",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="D" fieldtype="date"/></FIELDS></METADATA><ROWDATA><ROW D="20011301"/></ROWDATA></DATAPACKET>)",
         "row 1, column D"},
        {"XML bad base64",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="B" fieldtype="bin.hex"/></FIELDS></METADATA><ROWDATA><ROW D="x" B="!!"/></ROWDATA></DATAPACKET>)",
         "base64"},
        {"XML two roots", xmlHead + "<ROWDATA/></DATAPACKET><DATAPACKET/>", "Power.dat"},
        {"XML unknown encoding", R"(<?xml version="1.0" encoding="klingon"?><DATAPACKET/>)", "unsupported encoding"},
        {"XML attribute twice", R"(<DATAPACKET a="1" b="2" a="3"/>)", "attribute a occurs twice"},
        {"XML attribute twice among many", QByteArray("<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA><ROW") + [] {
             // A hundred names that are no columns. A7 then comes again at the end, so a repeat
             // has to be found far from its first use and among attributes whose values go
             // nowhere.
             QByteArray a;
             for (int i = 0; i < 100; ++i) a += " A" + QByteArray::number(i) + "=\"1\"";
             return a;
         }() + " A7=\"2\"/></ROWDATA></DATAPACKET>", "attribute A7 occurs twice"},
        {"XML wide row with a column twice", wideXml(R"( C3="9")"), "attribute C3 occurs twice"},
        {"XML wide row with a column twice out of order", wideXml("", R"( C7="9")"), "attribute C7 occurs twice"},
        {"XML wide row with an unknown attribute twice", wideXml(R"( X="1" Y="2" X="3")"), "attribute X occurs twice"},
        {"XML wide ROW outside ROWDATA with a name twice",
         wideXml().replace("</FIELDS>", "</FIELDS><ROW C0=\"1\" C1=\"1\" C2=\"1\" C3=\"1\" C4=\"1\" C5=\"1\" "
                                        "C6=\"1\" C7=\"1\" C8=\"1\" C0=\"2\"/>"),
         "attribute C0 occurs twice"},
        {"XML end tag of another element", xmlHead + "<ROWDATA></ROW></DATAPACKET>", "does not match"},
        {"XML control character", xmlHead + "<ROWDATA><ROW S_BROWSE=\"1\x01\"/></ROWDATA></DATAPACKET>", "U+0001"},
        {"XML reference to a control character", xmlHead + R"(<ROWDATA><ROW S_BROWSE="&#27;"/></ROWDATA></DATAPACKET>)",
         "invalid character reference"},
        {"XML less-than in a value", xmlHead + R"(<ROWDATA><ROW S_BROWSE="<"/></ROWDATA></DATAPACKET>)", "unexpected '<'"},
        {"XML unquoted value", xmlHead + "<ROWDATA><ROW S_BROWSE=1/></ROWDATA></DATAPACKET>", "quoted value"},
        {"XML CDATA text", xmlHead + "<ROWDATA><![CDATA[x]]></ROWDATA></DATAPACKET>", "unexpected text"},
        {"XML comment not closed", xmlHead + "<!-- ", "comment is not closed"},
        {"XML not UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET a=")" + QByteArray("\xFF\"/>"), "UTF-8"},
        {"XML code page 0", "<?xml version=\"1.0\" encoding=\"cp0\"?><DATAPACKET N=\"\xE9\"/>", "Code page 0"},
        {"XML duplicate attrname",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="i4"/>)"
         R"(<FIELD attrname="A" fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)",
         "attrname A occurs twice"},
        {"XML duplicate name in another case",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="A" fieldname="Form" fieldtype="i4"/>)"
         R"(<FIELD attrname="B" fieldname="FORM" fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)",
         "occurs twice"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = errorOf(c.bytes);
        // A backward search limited to position 0 matches at the start alone, so the message has
        // to begin with the name and a colon. The "(no error)" of an accepted input fails here.
        EXPECT_EQ(err.rfind("Power.dat: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
}

TEST(BadInput, CountsTheFileCannotHoldAreRefused) {
    // 65,535 real descriptors, then a header that counts 2^32 - 1 records of 16,385 bytes each.
    QVector<Col> cols;
    // 65,535 is the most that the two-byte column count can hold. The names have to differ, or the
    // file would be refused for a repeated column instead.
    for (int i = 0; i < 65535; ++i) cols.append({"C" + QByteArray::number(i), 4, 0x01});
    // 55 is the state 01 four times over, so the fields are null and a record is its status byte
    // and (65,535 + 3) / 4 = 16,384 state bytes. No record of this width can be shorter, so the
    // bytes at hand set an upper limit for the count. Rows for the count given here would need
    // about 70 terabytes of input.
    QByteArray f = binFile(cols, 0xFFFFFFFFu, Bytes().u8(0).raw(QByteArray(16384, '\x55')).b);
    EXPECT_NE(errorOf(f).find("the header counts 4294967295 records"), std::string::npos) << errorOf(f);
    // As many records as the bytes can hold read; one more cannot.
    f = binFile(cols, 2, Bytes().u8(0).raw(QByteArray(16384, '\x55')).u8(4).raw(QByteArray(16384, '\x55')).b);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[1].cellCount(), 0);
    EXPECT_TRUE(isNull(p.rows[1][65534]));
    // Offset 14 is the low byte of the record count. The file still holds two records but now
    // claims three, the smallest excess there can be.
    f[14] = 3;
    EXPECT_NE(errorOf(f).find("the header counts 3 records"), std::string::npos) << errorOf(f);
}

TEST(BadInput, UnavailableCodePageNamesTheFile) {
    // Plain ASCII needs no conversion; the first byte above 0x7F does.
    const QByteArray f = binFile({{"N", 1, 0x49}}, 1, Bytes().u8(0).u8(0).name(QByteArray::fromHex("E9")).b);
    // The file holds the single text byte E9, so it cannot be read without converting. Both
    // numbers have to end in a message that gives the number as well as the input.
    for (int codePage : {0, 12345}) {
        SCOPED_TRACE(codePage);
        try {
            readDataPacket(f, kSource, codePage);
            FAIL() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_TRUE(e.text().startsWith(kSource + QStringLiteral(": "))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("Code page %1").arg(codePage))) << e.text().toStdString();
        }
    }
}

TEST(BadInput, EveryTruncationIsRefused) {
    // The XML text comes from the writer and has to end with its closing tag. With a line end
    // after the tag, the text would still be complete without its last byte, and the longest
    // prefix would be read and not refused.
    for (const QByteArray& good : {changeLogFile(), everyTypeFile(),
                                   writeDataPacket(everyTypePacket(true), PacketEncoding::Xml)}) {
        // Shows that the whole input is accepted, so each refusal below is due to the cut.
        ASSERT_NO_THROW(readDataPacket(good, kSource));
        // Starts with the empty input and stops one byte short of the full length.
        for (qsizetype n = 0; n < good.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_THROW(readDataPacket(good.left(n), kSource), PlatformError);
        }
    }
}

TEST(BadInput, FlippedBytesNeverCrash) {
    // Every outcome is either a packet or a PlatformError; anything else fails the test.
    for (const QByteArray& good : {changeLogFile(), everyTypeFile()}) {
        int refused = 0;
        for (qsizetype i = 0; i < good.size(); ++i) {
            // The masks turn over the lowest bit, the highest bit and the whole byte: 04 becomes
            // 05, 84 and FB. That gives small errors in counts and types as well as very large
            // ones.
            for (char x : {char(0x01), char(0x80), char(0xFF)}) {
                QByteArray b = good;
                b[i] = char(b[i] ^ x);
                try {
                    readDataPacket(b, kSource);
                } catch (const PlatformError&) {
                    ++refused;
                }
            }
        }
        // A flip inside a value may just give another value, so the number of refusals is left
        // open. None would mean that the altered bytes never met one of the reader's checks.
        EXPECT_GT(refused, 0);
    }
}

TEST(BadInput, MissingFileNamesThePath) {
    QTemporaryDir dir;
    // The folder is new, so the file does not exist for the first call and is created further down
    // for the second.
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    try {
        readDataPacketFile(path);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // A file that cannot be opened has to be named somewhere in the message. An error about
        // content, below, has to begin with the path, just as errors begin with the given name
        // when reading from memory.
        EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The four bytes that mark the binary encoding and one more, so the file is recognised and
    // then found too short for its 24-byte header.
    f.write("\x96\x19\xE0\xBD\x01");
    f.close();
    try {
        readDataPacketFile(path);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.text().startsWith(path + QStringLiteral(": "))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("truncated"))) << e.text().toStdString();
    }
}

// ---------------------------------------------------------------------------

TEST(Tsv, FormatsEveryType) {
    DataPacket p = everyTypePacket(true);
    // Drops the fourth row and keeps the low limits, the high limits and the nulls.
    p.rows.resize(3);
    // Splitting at line ends, and at tabs below, works because those inside values are escaped.
    // One that was not would change the counts asserted here.
    const QStringList lines = QString::fromUtf8(dataPacketToTsv(p)).split(u'\n');
    ASSERT_EQ(lines.size(), 5);  // header, 3 rows, empty after the last newline
    EXPECT_EQ(lines[0], QStringLiteral("Form_name\tI1\tI2\tI4\tI8\tU2\tMoney\tFlag\tDay\tClock\tStamp\tMemo\tBin\tWide\t"
                                       "Species No\tPrice"));
    const QStringList r1 = lines[1].split(u'\t');
    ASSERT_EQ(r1.size(), 16);
    EXPECT_EQ(r1[0], QStringLiteral("許功蓋 FormItemTree"));
    EXPECT_EQ(r1[4], QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(r1[6], QStringLiteral("0.1"));
    EXPECT_EQ(r1[7], QStringLiteral("true"));
    EXPECT_EQ(r1[8], QStringLiteral("0001-01-01"));
    EXPECT_EQ(r1[9], QStringLiteral("00:00:00.000"));
    EXPECT_EQ(r1[10], QStringLiteral("0001-01-01T00:00:00.000"));
    EXPECT_EQ(r1[11], QStringLiteral("第一行\\n\\t第二行 \\\\ & < > \" '"));
    // A blob is shown as base64. The expected text is made from the same 256 bytes, and Bin is
    // column 12 whether or not the packet has Price, which comes after it.
    EXPECT_EQ(r1[12], QString::fromLatin1(QByteArray(everyTypePacket(false).rows[0][12].toByteArray().toBase64())));
    EXPECT_EQ(r1[15], QStringLiteral("-0.05"));
    const QStringList r2 = lines[2].split(u'\t');
    EXPECT_EQ(r2[6], QStringLiteral("-1e+300"));
    EXPECT_EQ(r2[7], QStringLiteral("false"));
    EXPECT_EQ(r2[9], QStringLiteral("23:59:59.999"));
    EXPECT_EQ(r2[10], QStringLiteral("2026-12-22T13:45:30.250"));
    // An empty text gives an empty cell, while a null gives \N. A backslash inside a value is
    // doubled, as the memo above shows, so a text that reads \N cannot be mistaken for a null.
    EXPECT_EQ(r2[0], QString());
    EXPECT_EQ(lines[3], QStringList(16, QStringLiteral("\\N")).join(u'\t'));
}

TEST(Tsv, ControlCharactersAreEscaped) {
    // A value may hold any byte; none may reach a terminal as a control sequence.
    DataPacket p;
    PacketField f;
    // The name has an escape character too, since the header line goes to the same output as the
    // values.
    f.name = QStringLiteral("Na\x1b]0;me");
    p.fields.append(f);
    p.rows.append({QStringLiteral("\x1b[2J\x07\r\x7f\u009b\u0085end\t\n\\")});
    // Begins with a zero character, which has to be shown and must not end the text early.
    p.rows.append({QString(QChar(0)) + QStringLiteral("許\u0001")});
    EXPECT_EQ(QString::fromUtf8(dataPacketToTsv(p)),
              QStringLiteral("Na\\x1b]0;me\n"
                             "\\x1b[2J\\x07\\r\\x7f\\u009b\\u0085end\\t\\n\\\\\n"
                             "\\x00許\\x01\n"));
}

// ---------------------------------------------------------------------------

// Bytes below 0x20 other than the tab and newline that separate cells, DEL, and C1
// characters in UTF-8.
[[maybe_unused]] bool holdsRawControls(const QByteArray& out) {
    // Works on UTF-8 bytes. The one caller is compiled only when DATAPACKET_DUMP is defined, and
    // the attribute keeps builds without it from warning about an unused function.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const quint8 c = quint8(out[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < out.size() && quint8(out[i + 1]) >= 0x80 && quint8(out[i + 1]) <= 0x9F) return true;
    }
    return false;
}

TEST(Dump, EscapesControlCharactersInValuesAndErrors) {
#ifndef DATAPACKET_DUMP
    GTEST_SKIP() << "datapacket-dump is not part of this build";
#else
    QTemporaryDir dir;
    // Writes the bytes under the given name, runs the program on that file and returns its exit
    // code, with the two output streams in out and err. The checks inside are EXPECT ones, because
    // a fatal check cannot return from a function that has a result.
    auto run = [&](const QString& name, const QByteArray& bytes, QByteArray& out, QByteArray& err) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QProcess dump;
        dump.start(QStringLiteral(DATAPACKET_DUMP), {path});
        // Limits the wait to 30 seconds, so a program that hangs fails the test and does not block
        // the run.
        EXPECT_TRUE(dump.waitForFinished(30000));
        out = dump.readAllStandardOutput();
        err = dump.readAllStandardError();
        return dump.exitCode();
    };
    QByteArray out, err;
    // An 8-bit text and a UTF-16 one holding the C1 character U+009B.
    const QByteArray values = Bytes().u8(0).u8(0).name("\x1b]2;owned\x07\x1b[2J\r").u8(2).hex("9B00").b;
    const QByteArray ok = binFile({{"N\x1b[31m", 1, 0x49}, {"W", 1, 0x4A}}, 1, values);
    ASSERT_EQ(run(QStringLiteral("ok.dat"), ok, out, err), 0) << err.constData();
    EXPECT_FALSE(holdsRawControls(out)) << out.toHex().constData();
    // The exact bytes also show that the separators stay real: a tab between the cells and a line
    // end after the header and the row.
    EXPECT_EQ(out, QByteArray("N\\x1b[31m\tW\n\\x1b]2;owned\\x07\\x1b[2J\\r\t\\u009b\n"));

    // The control characters now sit in the file name and in the name of the column with the
    // unsupported type, both of which the error repeats. The exit code is 1, and the single line
    // end shows that neither name splits the message.
    ASSERT_EQ(run(QStringLiteral("bad\x1b[2J.dat"), binFile({{"X\x1b[31m", 4, 0x0F}}, 0, {}), out, err), 1);
    EXPECT_FALSE(holdsRawControls(err)) << err.toHex().constData();
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.contains("bad\\x1b[2J.dat: ")) << err.constData();
    EXPECT_TRUE(err.contains("column X\\x1b[31m")) << err.constData();
#endif
}

} // namespace
