/*
 * Builds binary record-set files and an in-memory packet for tests, and compares what comes back
 * with what was expected. Bytes assembles the raw data; binFile() puts header, field descriptors,
 * properties and records together, and changeLogFile() and everyTypeFile() pass it records encoded
 * by hand. everyTypePacket() gives the same kind of data as a DataPacket, without going through a
 * file. expectSamePacket() checks the fields before the rows and hands each cell to
 * expectSameValue(), while sameValue() compares two single values and returns the outcome to its
 * caller.
 */
#pragma once
// Record-set files built byte by byte from the format's facts (not from the writer), a packet
// holding a value of every type, and the comparisons of packets and values that the reader's
// and the writer's tests share.
#include "platform/datapacket/DataPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

inline const QString kSource = QStringLiteral("Power.dat");

// Little-endian byte assembly for files built from the format's facts, not from the writer.
struct Bytes {
    // Each call appends to b and returns the object, so a record reads as one chain in file order.
    QByteArray b;
    Bytes& u8(int v) { b.append(char(v & 0xFF)); return *this; }
    // Low byte first: u16(0x0102) appends 02 01. The wider calls are built from this one, so the
    // order does not depend on the machine.
    Bytes& u16(int v) { return u8(v).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    Bytes& u64(quint64 v) { return u32(quint32(v)).u32(quint32(v >> 32)); }
    // The bits of the double are copied unchanged into an integer, which is then written low byte
    // first.
    Bytes& f64(double d) { quint64 x; std::memcpy(&x, &d, 8); return u64(x); }
    Bytes& raw(const QByteArray& s) { b.append(s); return *this; }
    Bytes& hex(const char* h) { b.append(QByteArray::fromHex(h)); return *this; }
    // The length has one byte, so s may hold at most 255 bytes.
    Bytes& name(const QByteArray& s) { return u8(int(s.size())).raw(s); }  // u8 length + bytes
};

// A field descriptor: name, size, type word, attributes, property count, properties.
struct Col {
    QByteArray name;
    // For text and blob fields this is the width of the length written before each value: 1 for
    // Form_name, 2 for W, 4 for M and BIN.
    int size;
    int type;
    QByteArray props = {};
    // Must equal the number of properties joined in props; binFile() writes it as given and does
    // not count them.
    int propCount = 0;
};

inline QByteArray widthProp(int w) { return Bytes().name("WIDTH").u16(2).u16(0x02).u16(w).b; }
inline QByteArray subtypeProp(const QByteArray& s) {
    return Bytes().name("SUBTYPE").u16(1).u16(0x49).u8(int(s.size()) + 1).raw(s).u8(0).b;  // NUL counted
}
// The count is of single numbers, not of entries: four entries of three numbers give 12.
inline QByteArray changeLogProp(const QVector<quint32>& log) {
    Bytes p;
    p.name("CHANGE_LOG").u16(4).u16(0x82).u32(quint32(log.size()));  // array of u32
    for (quint32 v : log) p.u32(v);
    return p.b;
}

// recordCount is written as given, so a caller must keep it in step with records.
inline QByteArray binFile(const QVector<Col>& cols, quint32 recordCount, const QByteArray& records,
                          const QByteArray& dsProps = {}, int dsPropCount = 0, quint32 version = 1) {
    Bytes meta;
    for (const Col& c : cols) meta.name(c.name).u16(c.size).u16(c.type).u16(0).u16(c.propCount).raw(c.props);
    meta.u16(dsPropCount).raw(dsProps);
    Bytes f;
    f.hex("9619E0BD").u32(version).u32(24).u16(int(cols.size())).u32(recordCount).u32(3);
    // The header is 24 bytes long: 4 + 4 + 4 + 2 + 4 + 4 and these last 2. For changeLogFile() the
    // descriptors and properties take 116 bytes, so its records start at 140.
    f.u16(24 + int(meta.b.size()));  // first record
    return f.raw(meta.b).raw(records).b;
}

// Two fields; five stored records of which two are current:
//   1 original "FormA" 1   (superseded by 3)
//   2 inserted Big5 "許功蓋", S_BROWSE null
//   3 modifies 1: Form_name unchanged, S_BROWSE 0
//   4 inserted "Gone" 1    (superseded by 5)
//   5 deletes 4, every field unchanged
inline QByteArray changeLogFile() {
    // Each record is a status byte, then two bits for each field from the lowest up, then the
    // values of the fields whose bits are 0.
    Bytes rec;
    rec.u8(0x01).u8(0x00).name("FormA").u32(1);
    // The length is 6 because it counts bytes, not characters. Each of the three ends in 5C, the
    // code of a backslash, which a reader must not take for an escape.
    rec.u8(0x04).u8(0x04).name(QByteArray::fromHex("B35CA55CBB5C"));  // field 2 null (01 << 2)
    rec.u8(0x08).u8(0x02).u32(0);                                     // field 1 unchanged (02)
    rec.u8(0x04).u8(0x00).name("Gone").u32(1);
    // 0A is 02 for field 1 plus 02 << 2 for field 2, and so no value follows.
    rec.u8(0x02).u8(0x0A);                                            // both unchanged
    // The log holds triples: the record, the record it changes (0 for an insertion) and its status
    // byte. The triple 3, 1, 8 says that record 3 modifies record 1.
    return binFile({{"Form_name", 1, 0x49, widthProp(30), 1}, {"S_BROWSE", 4, 0x01}}, 5, rec.b,
                   changeLogProp({2, 0, 4, 3, 1, 8, 4, 0, 4, 5, 4, 2}), 1);
}

// One record with a value of each type, in the layout the facts give.
inline QByteArray everyTypeFile() {
    const QVector<Col> cols = {
        {"I1", 1, 0x01}, {"I2", 2, 0x01}, {"I8", 8, 0x01}, {"U4", 4, 0x02},
        {"B", 2, 0x03}, {"R8", 8, 0x04}, {"D", 4, 0x06}, {"T", 4, 0x07},
        {"TS", 8, 0x08}, {"W", 2, 0x4A}, {"M", 4, 0x4B, subtypeProp("Text"), 1}, {"BIN", 4, 0x4B},
    };
    Bytes rec;
    // Twelve fields at two bits each fill three bytes.
    rec.u8(0).hex("000000");                 // status, 12 fields all with values
    rec.hex("80");                           // -128
    rec.hex("FEFF");                         // -2
    rec.hex("0000000000000080");             // int64 min
    // Read as signed this would be -1, so it tells whether the unsigned type is respected.
    rec.hex("FFFFFFFF");                     // 4294967295
    rec.hex("0100");                         // true
    rec.hex("000000000000F83F");             // 1.5
    rec.u32(730120);                         // 2000-01-01 (day 1 = 0001-01-01)
    rec.hex("8AC5F302");                     // 49530250 ms = 13:45:30.250
    // Day number times the milliseconds of a day, plus the time of day; the sum is below 2^53, so
    // the double holds it exactly.
    rec.f64(730120.0 * 86400000 + 49530250); // 2000-01-01T13:45:30.250
    rec.hex("0400318A4100");                 // 4 bytes of UTF-16LE: "許A"
    rec.hex("040000006162A4A4");             // memo "ab中" in code page 950
    rec.hex("0300000000FF10");               // 00 FF 10
    return binFile(cols, 1, rec.b, {}, 0, 2);
}

inline plat::DataPacket everyTypePacket(bool withDecimal) {
    plat::DataPacket p;
    auto add = [&](const char* name, plat::FieldType t, int byteSize = 0) {
        plat::PacketField f;
        f.name = QString::fromLatin1(name);
        f.type = t;
        f.byteSize = byteSize;
        p.fields.append(f);
        // The pointer is good only until the next add(), which may move the fields.
        return &p.fields.last();
    };
    add("Form_name", plat::FieldType::String, 1)->width = 30;
    add("I1", plat::FieldType::Integer, 1);
    add("I2", plat::FieldType::Integer, 2);
    add("I4", plat::FieldType::Integer, 4)->required = true;
    add("I8", plat::FieldType::Integer, 8)->readOnly = true;
    add("U2", plat::FieldType::Integer, 2)->unsignedInt = true;
    add("Money", plat::FieldType::Float, 8)->subtype = QStringLiteral("Money");
    add("Flag", plat::FieldType::Boolean, 2);
    add("Day", plat::FieldType::Date, 4);
    add("Clock", plat::FieldType::Time, 4);
    add("Stamp", plat::FieldType::DateTime, 8);
    add("Memo", plat::FieldType::Memo, 4);
    add("Bin", plat::FieldType::Blob, 4);
    plat::PacketField* w = add("Wide", plat::FieldType::String, 2);
    w->wide = true;
    w->width = 40;
    add("Species No", plat::FieldType::Integer, 4);  // no valid XML name
    if (withDecimal) {
        // Price has to stay the last field, since the rows lose their last value when it is left
        // out.
        plat::PacketField* d = add("Price", plat::FieldType::Decimal, 8);
        d->width = 18;
        d->decimals = 2;
    }
    // Every byte value once, zero included, so a blob cut at a zero byte or treated as text shows
    // up.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) allBytes.append(char(i));
    // dec(-5, 2) stands for -0.05.
    auto dec = [](qint64 u, int s) { return QVariant::fromValue(plat::Decimal{u, s}); };
    // The first two rows hold the limits of the integer types, the second also empty text, which
    // must stay distinct from the nulls of the third. That row leaves even the required I4 null:
    // the builder sets the flag but does not enforce it.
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

inline void expectSameValue(const QVariant& want, const QVariant& got, const QString& where) {
    SCOPED_TRACE(where.toStdString());
    if (plat::isNull(want)) {
        EXPECT_TRUE(plat::isNull(got)) << got.toString().toStdString();
        return;
    }
    ASSERT_FALSE(plat::isNull(got));
    // Digits and scale are compared separately, so 1.5 and 1.50 count as different.
    if (want.metaType() == QMetaType::fromType<plat::Decimal>()) {
        ASSERT_EQ(got.metaType(), QMetaType::fromType<plat::Decimal>());
        EXPECT_EQ(want.value<plat::Decimal>().unscaled, got.value<plat::Decimal>().unscaled);
        EXPECT_EQ(want.value<plat::Decimal>().scale, got.value<plat::Decimal>().scale);
        return;
    }
    // QVariant finds an integer 1 equal to a double 1.0, so the type needs its own check.
    EXPECT_EQ(want.metaType(), got.metaType()) << got.typeName();
    EXPECT_EQ(want, got) << "want " << want.toString().toStdString() << " got " << got.toString().toStdString();
}

inline void expectSamePacket(const plat::DataPacket& want, const plat::DataPacket& got) {
    // A fatal check, because the loops below index got by the sizes of want.
    ASSERT_EQ(want.fields.size(), got.fields.size());
    for (qsizetype i = 0; i < want.fields.size(); ++i) {
        const plat::PacketField &a = want.fields[i], &b = got.fields[i];
        SCOPED_TRACE(a.name.toStdString());
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.wide, b.wide);
        EXPECT_EQ(a.unsignedInt, b.unsignedInt);
        EXPECT_EQ(a.required, b.required);
        EXPECT_EQ(a.readOnly, b.readOnly);
        // The byte size is compared for integers alone; for other types a difference passes.
        if (a.type == plat::FieldType::Integer) { EXPECT_EQ(a.byteSize, b.byteSize); }
        if (a.type == plat::FieldType::Decimal) { EXPECT_EQ(a.decimals, b.decimals); }
        // A subtype is compared only where the expected field has one, so an extra one in got
        // passes.
        if (!a.subtype.isEmpty()) { EXPECT_EQ(a.subtype, b.subtype); }
    }
    ASSERT_EQ(want.rows.size(), got.rows.size());
    for (qsizetype r = 0; r < want.rows.size(); ++r) {
        ASSERT_EQ(got.rows[r].size(), want.fields.size());
        for (qsizetype f = 0; f < want.fields.size(); ++f)
            expectSameValue(want.rows[r][f], got.rows[r][f], QStringLiteral("row %1 %2").arg(r + 1).arg(want.fields[f].name));
    }
}

// The same type and the same value: a decimal by its digits and scale, a float by its sign too.
inline ::testing::AssertionResult sameValue(const QVariant& got, const QVariant& want) {
    // The order here is got, then want, the reverse of expectSameValue().
    if (got.metaType() != want.metaType())
        return ::testing::AssertionFailure() << "type " << got.typeName() << " instead of " << want.typeName();
    bool same = got == want;
    if (want.metaType() == QMetaType::fromType<plat::Decimal>())
        same = got.value<plat::Decimal>().unscaled == want.value<plat::Decimal>().unscaled &&
               got.value<plat::Decimal>().scale == want.value<plat::Decimal>().scale;
    else if (want.metaType().id() == QMetaType::Double)
        same = same && std::signbit(got.toDouble()) == std::signbit(want.toDouble());
    if (!same) return ::testing::AssertionFailure() << got.toString().toStdString() << " instead of " << want.toString().toStdString();
    return ::testing::AssertionSuccess();
}
