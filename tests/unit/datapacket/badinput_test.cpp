// Bad input where it enters: every file the reader refuses names the file and says what is
// wrong; counts past what the bytes hold, truncations and flipped bytes never crash.
#include "PacketFiles.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace plat;

namespace {

// Turns the outcome of a read into text the tables can match. Success becomes "(no error)", which
// lacks the "Power.dat: " prefix and so fails the table's first check. Only PlatformError is
// caught; another exception type leaves the test body and fails the test.
std::string errorOf(const QByteArray& bytes) {
    try {
        readDataPacket(bytes, kSource);
    } catch (const PlatformError& e) {
        return e.text().toStdString();
    }
    return "(no error)";
}
// One row of the table below: the name appears in the failure trace, the bytes go to the reader
// unchanged.
struct BadCase {
    const char* name;
    QByteArray bytes;
    const char* expected;  // part of the error text
};

// Takes the array by value, so patching one case leaves the shared good file intact for the next.
// The offset must lie inside the array.
QByteArray withByte(QByteArray b, qsizetype at, char v) {
    b[at] = v;
    return b;
}

// Columns C0..C11 of i4 and one row of them in column order, after the attributes before
// and followed by those after.
QByteArray wideXml(const QByteArray& after = {}, const QByteArray& before = {}) {
    // Both arguments are pasted straight into the ROW tag, so each must begin with a space. With
    // after set to ' C3="9"' the row holds C0 to C11 and then C3 again; the same text in before
    // would put the repeat ahead of the ordered run.
    QByteArray x = "<DATAPACKET><METADATA><FIELDS>";
    for (int i = 0; i < 12; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    x += "</FIELDS></METADATA><ROWDATA><ROW" + before;
    for (int i = 0; i < 12; ++i) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return x + after + "/></ROWDATA></DATAPACKET>";
}

TEST(BadInput, ClearErrorNamingTheFile) {
    // The patches below rely on fixed little-endian header offsets: version at 4, header size at
    // 8, field count at 12, record count at 14, and the first field's name length at 24. Setting
    // byte 9 to 0x7F therefore makes the header size at least 0x7F00 = 32512, and setting byte 17
    // to 0x10 makes the record count at least 268435456.
    const QByteArray good = changeLogFile();
    // Ends after METADATA with DATAPACKET still open, so each case built on it has to supply
    // ROWDATA and the closing tag, or leave them out on purpose.
    const QByteArray xmlHead = R"(<?xml version="1.0"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
                               R"(<FIELD attrname="S_BROWSE" fieldtype="i4"/></FIELDS></METADATA>)";
    Bytes r1;
    // A complete one-column record of 6 bytes: record status 0, one byte of field statuses, then
    // the value 1 as a 4-byte integer. Declaring two records over it leaves the second one
    // missing, and adding "x" leaves one byte too many.
    r1.u8(0).u8(0).u32(1);
    const QByteArray oneInt = r1.b;
    // Each binary case breaks one rule. A field status takes two bits, where 3 has no meaning;
    // 86400000 ms is exactly 24 hours, one past the last time of day; 500 is a length prefix with
    // only two bytes behind it. Change log entries are triplets of record, predecessor and status:
    // {1, 1, 8} makes record 1 its own predecessor, {9, 0, 4} points past the single record, and
    // {1, 0} is a third short.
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
             QByteArray a;
             // A0 to A99 are all distinct, so the A7 added afterwards repeats a name with 92
             // others in between. FIELDS is empty here, which means repeats must be found among
             // attributes that match no column.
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
        // rfind with position 0 can match only at the very start, so this is a starts-with test:
        // the file name must lead the message.
        EXPECT_EQ(err.rfind("Power.dat: ", 0), 0u) << err;
        // The expected part may stand anywhere. Where it is just "Power.dat", the wording after
        // the prefix is left open.
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
}

TEST(BadInput, CountsTheFileCannotHoldAreRefused) {
    // 65,535 real descriptors, then a header that counts 2^32 - 1 records of 16,385 bytes each.
    QVector<Col> cols;
    // 65535 is the largest count the 2-byte field counter can express.
    for (int i = 0; i < 65535; ++i) cols.append({"C" + QByteArray::number(i), 4, 0x01});
    // Two status bits for each of 65,535 fields need 16,384 bytes, and the record status makes
    // 16,385. The byte 0x55 is the bit pair 01, null, four times over, so no values follow and a
    // record cannot be smaller. One such record is present against 4294967295 declared.
    QByteArray f = binFile(cols, 0xFFFFFFFFu, Bytes().u8(0).raw(QByteArray(16384, '\x55')).b);
    EXPECT_NE(errorOf(f).find("the header counts 4294967295 records"), std::string::npos) << errorOf(f);
    // As many records as the bytes can hold read; one more cannot.
    f = binFile(cols, 2, Bytes().u8(0).raw(QByteArray(16384, '\x55')).u8(4).raw(QByteArray(16384, '\x55')).b);
    const DataPacket p = readDataPacket(f, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    // Null cells are not stored, yet every column index up to 65534 still answers with a null.
    EXPECT_EQ(p.rows[1].cellCount(), 0);
    EXPECT_TRUE(isNull(p.rows[1][65534]));
    // Byte 14 is the low byte of the record count, so this turns 2 into 3 without adding any data.
    f[14] = 3;
    EXPECT_NE(errorOf(f).find("the header counts 3 records"), std::string::npos) << errorOf(f);
}

TEST(BadInput, UnavailableCodePageNamesTheFile) {
    // Plain ASCII needs no conversion; the first byte above 0x7F does.
    const QByteArray f = binFile({{"N", 1, 0x49}}, 1, Bytes().u8(0).u8(0).name(QByteArray::fromHex("E9")).b);
    // Neither number names a code page that can be used for the conversion, so the byte E9 cannot
    // be decoded and the message has to quote the number that was asked for.
    for (int codePage : {0, 12345}) {
        SCOPED_TRACE(codePage);
        try {
            readDataPacket(f, kSource, codePage);
            // FAIL returns from the test at once, so a read that succeeds for the first code page
            // also skips the second.
            FAIL() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_TRUE(e.text().startsWith(kSource + QStringLiteral(": "))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("Code page %1").arg(codePage))) << e.text().toStdString();
        }
    }
}

TEST(BadInput, EveryTruncationIsRefused) {
    // The XML variant can include the fixed-point column, which the binary encoding refuses.
    for (const QByteArray& good : {changeLogFile(), everyTypeFile(),
                                   writeDataPacket(everyTypePacket(true), PacketEncoding::Xml)}) {
        // The whole file must read first; otherwise the refusals below would prove nothing about
        // the cuts.
        ASSERT_NO_THROW(readDataPacket(good, kSource));
        // Runs from the empty file to the file short of its last byte. That last cut also demands
        // that each file ends in a byte it needs: XML ending in an optional newline would still be
        // complete without it, and the test would fail.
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
            // The masks flip the lowest bit, the highest bit and all eight: 0x18 becomes 0x19,
            // 0x98 and 0xE7.
            for (char x : {char(0x01), char(0x80), char(0xFF)}) {
                QByteArray b = good;
                b[i] = char(b[i] ^ x);
                try {
                    // The packet is dropped because a changed letter inside a text may still read
                    // well; only the kind of outcome matters.
                    readDataPacket(b, kSource);
                } catch (const PlatformError&) {
                    ++refused;
                }
            }
        }
        // Damage to the magic number alone must be refused, so a zero here would mean the reader
        // accepts anything.
        EXPECT_GT(refused, 0);
    }
}

TEST(BadInput, MissingFileNamesThePath) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    // The file does not exist yet, so this is the failure to open it.
    try {
        readDataPacketFile(path);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This overload of write stops at the first zero byte. The literal holds none, so five bytes
    // land on disk: the magic number and the first byte of the version.
    f.write("\x96\x19\xE0\xBD\x01");
    // Closing flushes the bytes, so the read below sees all five.
    f.close();
    try {
        readDataPacketFile(path);
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // Read from disk, the error is prefixed with the full path rather than with a source name
        // given by the caller.
        EXPECT_TRUE(e.text().startsWith(path + QStringLiteral(": "))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("truncated"))) << e.text().toStdString();
    }
}
} // namespace
