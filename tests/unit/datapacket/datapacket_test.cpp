// The record-set file's writer in both encodings, read back by the reader; a row's packed
// values; the tab-separated dump and the dump tool. Reading files built by hand and bad input
// have files of their own.
#include "PacketFiles.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Holds no state of its own; the parameter is the encoding, and each TEST_P below runs once per
// value in the instantiation.
class RoundTrip : public ::testing::TestWithParam<PacketEncoding> {};

TEST_P(RoundTrip, EveryTypeNullsAndBig5) {
    const bool xml = GetParam() == PacketEncoding::Xml;
    const DataPacket packet = everyTypePacket(xml);  // fixed-point goes through XML only
    const QByteArray bytes = writeDataPacket(packet, GetParam());
    // Shows that the requested encoding was really written. The reader is not told which one to
    // expect, so a writer that ignored the parameter would still pass the comparison below.
    EXPECT_EQ(bytes.startsWith("\x96\x19\xE0\xBD"), !xml);
    expectSamePacket(packet, readDataPacket(bytes, kSource));
}

TEST_P(RoundTrip, RightsFileThroughDisk) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    // Each row is the name followed by four integers; the invalid QVariant stands for a null cell.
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
    // Integers come back as qint64 whatever type they were stored from, and the sign survives the
    // 4-byte column.
    EXPECT_EQ(got.rows[0][4], QVariant(qint64(-1)));
    EXPECT_TRUE(isNull(got.rows[1][1]));
}

TEST_P(RoundTrip, NoFieldsAndNoRows) {
    DataPacket empty;
    // A packet without any columns must still give a file the reader accepts.
    EXPECT_EQ(readDataPacket(writeDataPacket(empty, GetParam()), kSource).fields.size(), 0);
    // Here the five columns exist without rows, so the field descriptions have to survive by
    // themselves.
    DataPacket rightsOnly = makeRightsPacket({});
    expectSamePacket(rightsOnly, readDataPacket(writeDataPacket(rightsOnly, GetParam()), kSource));
}

// The lambda supplies the suffix of each test name. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrip, ::testing::Values(PacketEncoding::Binary, PacketEncoding::Xml),
                         [](const auto& info) { return info.param == PacketEncoding::Binary ? "Binary" : "Xml"; });

TEST(Writer, RefusesWhatTheEncodingCannotHold) {
    DataPacket dec = everyTypePacket(true);
    EXPECT_THROW(writeDataPacket(dec, PacketEncoding::Binary), PlatformError);

    // The packet is built afresh before each group of checks, so that a single defect explains
    // each refusal.
    DataPacket p = makeRightsPacket({{QStringLiteral("x")}});
    // 2^40 is 1099511627776, far above the 4-byte maximum of 2147483647. XML must refuse it too,
    // although its digits could be written, because the column is declared as 4 bytes wide.
    p.rows[0].set(1, qint64(1) << 40);  // does not fit 4 bytes
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    p = makeRightsPacket({{QStringLiteral("x")}});
    // Widening the column to 8 bytes leaves the value itself as the reason for refusal: 1e30 lies
    // beyond the 64-bit maximum of about 9.22e18.
    p.fields[1].byteSize = 8;
    p.rows[0].set(1, 1e30);  // no 8-byte whole number is near it: refused, not wrapped
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    // A 1-byte prefix counts to 255, and this text needs 300. XML has no length prefix, so only
    // the binary encoding is checked.
    p = makeRightsPacket({{QString(300, u'a')}});  // longer than a 1-byte length prefix holds
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);

    // XML 1.0 has no way to express U+0007, not even as a character reference.
    p = makeRightsPacket({{QStringLiteral("bell\x07")}});
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);

    p = makeRightsPacket({{QStringLiteral("x")}});
    // The shortened row has one cell fewer than before and no longer matches the packet's five
    // fields.
    QVector<QVariant> shortRow = p.rows[0].toVector();
    shortRow.removeLast();
    p.rows[0] = shortRow;
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Binary), PlatformError);
    EXPECT_THROW(writeDataPacket(p, PacketEncoding::Xml), PlatformError);
}

TEST(Writer, BinaryHeaderAndFirstRecordFollowTheFormat) {
    const QByteArray b = writeDataPacket(makeRightsPacket({{QStringLiteral("AB"), 1, 0, 1, 0}}), PacketEncoding::Binary);
    ASSERT_GE(b.size(), 24);
    // Reads a little-endian number of up to 4 bytes, the first byte lowest. The cast to quint8
    // keeps a byte above 0x7F from being sign-extended into the higher bits. The caller must keep
    // at + width inside the array, hence the size check above.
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
    // The header itself says where the records begin; the record checks below count from here, not
    // from a fixed offset.
    const int first = int(u(22, 2));
    // The first descriptor: "Form_name", prefix width 1, type 9 varying.
    EXPECT_EQ(b.mid(24, 10), QByteArray("\x09" "Form_name"));
    // The descriptor starts at 24 and its name takes 1 + 9 bytes, so the prefix width follows at
    // 34 and the type at 36.
    EXPECT_EQ(u(34, 2), 1u);
    EXPECT_EQ(u(36, 2), 0x49u);
    // The record: status 0, two status bytes (5 fields), then "AB" and four int32.
    ASSERT_EQ(b.size(), first + 1 + 2 + 3 + 16);
    // Record status 00, field statuses 00 00, length 02, then the two letters: 6 bytes in all.
    EXPECT_EQ(b.mid(first, 6), QByteArray::fromHex("00000002" "4142"));
    // The four integers 1, 0, 1, 0 with the low byte first.
    EXPECT_EQ(b.mid(first + 6), QByteArray::fromHex("01000000" "00000000" "01000000" "00000000"));
}

// ---------------------------------------------------------------------------

// A row keeps some kinds of value in a packed form: each reads back with its own type and
// value, also after it is replaced by a value of another kind or removed.
TEST(Row, EveryKindOfValueReadsBackAsStored) {
    // Unscaled -1234 at scale 2 is -12.34.
    Decimal money;
    money.unscaled = -1234;
    money.scale = 2;
    // Mostly limits and look-alikes: negative zero, an empty but not null string, bytes with a
    // leading zero. The lowest qint64 is written as a subtraction because 9223372036854775808 does
    // not fit a signed 64-bit literal. The final invalid date counts as null.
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
        // A null date loses its type and reads back as an invalid QVariant.
        if (isNull(values[i])) EXPECT_FALSE(row[i].isValid());  // a null is not kept
        else EXPECT_TRUE(sameValue(row[i], values[i]));
    }
    // Each value replaced by the next one's, so that each kind meets another; the last removed.
    PacketRow changed = row;
    // Cell 0 changes from integer to double, cell 10 from text to the empty text, and cell 14 from
    // int to the null date, so a stored value is also replaced by nothing.
    for (qsizetype i = 0; i + 1 < values.size(); ++i) changed.set(i, values[i + 1]);
    changed.set(values.size() - 1, QVariant());
    const QVector<QVariant> all = changed.toVector();
    // The last two cells are null by now, yet the row keeps its full length.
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
// ---------------------------------------------------------------------------

TEST(Tsv, FormatsEveryType) {
    DataPacket p = everyTypePacket(true);
    p.rows.resize(3);
    // Splitting on newlines and tabs is sound only because the dump escapes those characters
    // inside values, as the Memo cell shows.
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
    EXPECT_EQ(r1[12], QString::fromLatin1(QByteArray(everyTypePacket(false).rows[0][12].toByteArray().toBase64())));
    EXPECT_EQ(r1[15], QStringLiteral("-0.05"));
    const QStringList r2 = lines[2].split(u'\t');
    EXPECT_EQ(r2[6], QStringLiteral("-1e+300"));
    EXPECT_EQ(r2[7], QStringLiteral("false"));
    EXPECT_EQ(r2[9], QStringLiteral("23:59:59.999"));
    EXPECT_EQ(r2[10], QStringLiteral("2026-12-22T13:45:30.250"));
    // An empty string prints as an empty cell, while a null prints as \N, so the two stay
    // distinct.
    EXPECT_EQ(r2[0], QString());
    EXPECT_EQ(lines[3], QStringList(16, QStringLiteral("\\N")).join(u'\t'));
}

TEST(Tsv, ControlCharactersAreEscaped) {
    // A value may hold any byte; none may reach a terminal as a control sequence.
    DataPacket p;
    PacketField f;
    // Column names go through the same escaping as values.
    f.name = QStringLiteral("Na\x1b]0;me");
    p.fields.append(f);
    p.rows.append({QStringLiteral("\x1b[2J\x07\r\x7f\u009b\u0085end\t\n\\")});
    // The zero character must not end the text: it prints as \x00 and the letter after it is kept
    // as it is.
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
    // The only caller is compiled when DATAPACKET_DUMP is defined; without it this function is
    // unused.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const quint8 c = quint8(out[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return true;
        // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F, so U+009B is C2 9B. C2 A0, the
        // no-break space, is printable and passes.
        if (c == 0xC2 && i + 1 < out.size() && quint8(out[i + 1]) >= 0x80 && quint8(out[i + 1]) <= 0x9F) return true;
    }
    return false;
}

TEST(Dump, EscapesControlCharactersInValuesAndErrors) {
#ifndef DATAPACKET_DUMP
    GTEST_SKIP() << "datapacket-dump is not part of this build";
#else
    QTemporaryDir dir;
    // Writes the bytes under the given name, runs the dump tool on that path and returns its exit
    // code. EXPECT is used throughout because the ASSERT macros return void and cannot stand in a
    // lambda that returns a value.
    auto run = [&](const QString& name, const QByteArray& bytes, QByteArray& out, QByteArray& err) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QProcess dump;
        dump.start(QStringLiteral(DATAPACKET_DUMP), {path});
        EXPECT_TRUE(dump.waitForFinished(30000));
        out = dump.readAllStandardOutput();
        err = dump.readAllStandardError();
        return dump.exitCode();
    };
    QByteArray out, err;
    // An 8-bit text and a UTF-16 one holding the C1 character U+009B.
    const QByteArray values = Bytes().u8(0).u8(0).name("\x1b]2;owned\x07\x1b[2J\r").u8(2).hex("9B00").b;
    // The prefix of the second column counts bytes, so 2 covers 9B 00, which is U+009B in
    // little-endian UTF-16. The first column's name carries an escape sequence of its own.
    const QByteArray ok = binFile({{"N\x1b[31m", 1, 0x49}, {"W", 1, 0x4A}}, 1, values);
    ASSERT_EQ(run(QStringLiteral("ok.dat"), ok, out, err), 0) << err.constData();
    EXPECT_FALSE(holdsRawControls(out)) << out.toHex().constData();
    EXPECT_EQ(out, QByteArray("N\\x1b[31m\tW\n\\x1b]2;owned\\x07\\x1b[2J\\r\t\\u009b\n"));

    // Field type 15 is not supported, so the tool must exit with 1. Both the path and the column
    // name in the message hold an ESC character.
    ASSERT_EQ(run(QStringLiteral("bad\x1b[2J.dat"), binFile({{"X\x1b[31m", 4, 0x0F}}, 0, {}), out, err), 1);
    EXPECT_FALSE(holdsRawControls(err)) << err.toHex().constData();
    // The message is one line: neither name may add a line break of its own.
    EXPECT_EQ(err.count('\n'), 1) << err.constData();
    EXPECT_TRUE(err.contains("bad\\x1b[2J.dat: ")) << err.constData();
    EXPECT_TRUE(err.contains("column X\\x1b[31m")) << err.constData();
#endif
}

} // namespace
