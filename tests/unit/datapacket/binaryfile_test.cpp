// Binary record-set files built byte by byte from the format's facts: the change log, deleted
// rows, nulls, every field type, other code pages and wide records.
#include "PacketFiles.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QTime>

#include <gtest/gtest.h>

#include <limits>

using namespace plat;

namespace {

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

TEST(HandBuiltBinary, UnchangedFieldOfAnInsertIsNull) {
    Bytes rec;
    rec.u8(0x04).u8(0x02);  // inserted, field unchanged with no predecessor
    const QByteArray f = binFile({{"S_EDIT", 4, 0x01}}, 1, rec.b, changeLogProp({1, 0, 4}), 1);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 1);
    EXPECT_TRUE(isNull(p.rows[0][0]));
}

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
    auto statusBytes = [&](const QMap<int, int>& states, int otherwise) {
        QByteArray b((n + 3) / 4, '\0');
        for (int f = 0; f < n; ++f) b[f / 4] = char(quint8(b[f / 4]) | (states.value(f, otherwise) << (2 * (f % 4))));
        return b;
    };
    Bytes rec;
    rec.u8(0x04).raw(statusBytes({{0, 0}, {3, 0}, {999, 0}}, 1)).u32(10).u32(13).u32(1999);
    rec.u8(0x08).raw(statusBytes({{999, 1}, {500, 0}}, 2)).u32(1500);
    rec.u8(0x04).raw(statusBytes({{998, 0}}, 1)).u32(1998);
    const QByteArray f = binFile(cols, 3, rec.b, changeLogProp({1, 0, 4, 2, 1, 8, 3, 0, 4}), 1);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    ASSERT_EQ(p.rows[0].size(), n);
    const QVector<QVariant> first = p.rows[0].toVector();
    for (int c = 0; c < n; ++c) {
        SCOPED_TRACE(c);
        const QMap<int, qint64> want = {{0, 10}, {3, 13}, {500, 1500}};
        if (want.contains(c)) EXPECT_EQ(first[c], QVariant(want[c]));
        else EXPECT_TRUE(isNull(first[c]));
    }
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
} // namespace
