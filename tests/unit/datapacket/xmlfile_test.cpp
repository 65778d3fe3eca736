// XML record-set files written by hand: attributes in any order and by name in the file's
// own bytes, the plain rows' quick path, numbers in every written form, declared and undeclared
// encodings, every type as text, markup around the elements, the row state and change log.
#include "PacketFiles.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

using namespace plat;

namespace {

// Three hundred columns against a first row that writes a third of them, backwards, between two
// attributes that are no columns: Other in front and RowState at the end. Each value has to reach
// its column by name, since position in the row says nothing here.
TEST(HandBuiltXml, AttributesInAnyOrderAndUnknownOnesIgnored) {
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8"?><DATAPACKET><METADATA><FIELDS>)";
    for (int i = 0; i < 300; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    x += R"(</FIELDS></METADATA><ROWDATA><ROW Other="x")";
    // Steps down by three from 299, so the columns written are 299, 296 and so on to 2, each
    // holding seven times its index: C299 is 2093 and C2 is 14.
    for (int i = 299; i >= 0; i -= 3) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i * 7) + "\"";
    x += R"( RowState="4"/><ROW C5="" C7="7"/></ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    ASSERT_EQ(p.rows.size(), 2);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // 299 % 3 is 2, so columns 2, 5, 8 and so on carry a value and the other two thirds must
        // be null.
        if (i % 3 == 299 % 3) EXPECT_EQ(p.rows[0][i], QVariant(qint64(i * 7)));
        else EXPECT_TRUE(isNull(p.rows[0][i]));
    }
    // An empty number counts as no value, just as an attribute left out does.
    EXPECT_TRUE(isNull(p.rows[1][5]));
    EXPECT_EQ(p.rows[1][7], QVariant(qint64(7)));
    // C5="" takes no cell, so C7 is the one cell of this row although 300 columns are declared.
    EXPECT_EQ(p.rows[1].cellCount(), 1);
}

// A row's attributes find their columns by name in the file's own bytes, whatever the
// encoding, in column order or not.
TEST(HandBuiltXml, NonAsciiAttributeNamesFindTheirColumns) {
    struct Case {
        const char* name;
        QByteArray declaration;
        QByteArray attrName;  // as the file holds it
    };
    // The undeclared name cannot pass for UTF-8: E9 opens a three-byte sequence there and the
    // letter t cannot continue it.
    const QVector<Case> cases = {
        {"UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", QByteArray("\xE5\x90\x8D\xE7\xA8\xB1")},
        {"undeclared", R"(<?xml version="1.0"?>)", QByteArray("\xE9t\xE9")},
        {"big5", R"(<?xml version="1.0" encoding="big5"?>)", QByteArray::fromHex("A657BAD9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name under test is column 0 and C1 to C10 follow, so a cell's index equals the
        // number in its column's name.
        QByteArray x = c.declaration + "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"" + c.attrName +
                       "\" fieldtype=\"i4\"/>";
        for (int i = 1; i <= 10; ++i) x += "<FIELD attrname=\"C" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
        // The first row keeps to column order, each Cn holding n.
        x += "</FIELDS></METADATA><ROWDATA><ROW " + c.attrName + "=\"5\"";
        for (int i = 1; i <= 10; ++i) x += " C" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        // The second row runs backwards with the tested name last, and Cn holds 11 - n, so C2 is
        // 9. C1 is left out and must read as null without shifting its neighbours.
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
    // Some of these are no valid i4: 1.5 is not whole and 4294967296 is 2^32. The test does not
    // say what becomes of such a row, only that both ways give the same values or the same error.
    const QVector<QByteArray> rows = {
        R"(N="5" S="x" W="y")", R"(N="-2147483648" S="" W="")", R"(N="" S="許功" W="蓋")", R"(N="007")",
        R"(S="a b" N="1")", R"(N="+5" S="x")", R"(N="1.5")", R"(N="4294967296")", R"(W="&#x41;" N="2")",
    };
    // The same bytes are read under both declarations, so the Chinese texts may come out
    // differently from one pass to the next. Plain and general are compared within one pass only.
    for (const char* declaration : {R"(<?xml version="1.0" encoding="UTF-8"?>)", R"(<?xml version="1.0"?>)"}) {
        for (const QByteArray& attributes : rows) {
            SCOPED_TRACE(std::string(declaration) + " " + attributes.toStdString());
            // Gives the first row's values with an empty error, or no values with the error's
            // text. The extra attribute goes behind the others, so it moves none of their bytes.
            const auto read = [&](const QByteArray& extra) {
                const QByteArray x = QByteArray(declaration) + R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="N" fieldtype="i4"/>)"
                                     R"(<FIELD attrname="S" fieldtype="string" WIDTH="10"/><FIELD attrname="W" fieldtype="string.uni" WIDTH="20"/>)"
                                     R"(</FIELDS></METADATA><ROWDATA><ROW )" + attributes + extra + R"(/></ROWDATA></DATAPACKET>)";
                try {
                    // value(0) gives a default row where the packet has none, while an index would
                    // be out of range.
                    return std::make_pair(readDataPacket(x, kSource).rows.value(0).toVector(), std::string());
                } catch (const PlatformError& e) {
                    // The lambda names no return type, so both returns must deduce the same pair;
                    // hence the explicit std::string.
                    return std::make_pair(QVector<QVariant>(), std::string(e.what()));
                }
            };
            const auto plain = read("");
            const auto general = read(R"( Unknown="1")");
            // When both reads are refused, both value lists are empty and the loop below checks
            // nothing, so this comparison is the whole test for that row.
            EXPECT_EQ(plain.second, general.second);
            // Has to stop the test on a mismatch, as the loop indexes both lists by the length of
            // the first.
            ASSERT_EQ(plain.first.size(), general.first.size());
            for (qsizetype i = 0; i < plain.first.size(); ++i) {
                SCOPED_TRACE(i);
                // Null is settled apart from sameValue: where the general way finds null, the
                // plain way must too.
                if (isNull(general.first[i])) EXPECT_TRUE(isNull(plain.first[i]));
                else EXPECT_TRUE(sameValue(plain.first[i], general.first[i]));
            }
        }
    }
}

// Whole numbers as other writers may put them read as the number they stand for.
TEST(HandBuiltXml, WholeNumbersInEveryWrittenForm) {
    // Signs, leading zeros and a leading blank are accepted, and a digit may be a character
    // reference at either end: &#49; is the digit 1, so "&#49;2" is 12. The last two are the
    // limits of a 32-bit integer.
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

// The file opens with the UTF-8 byte order mark, is indented throughout and has no PARAMS element.
// Blanks between elements must add neither fields nor rows, which the two size checks prove.
TEST(HandBuiltXml, Utf8DeclaredIndentedWithoutParams) {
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
    // fieldname gives the field its name, "Species No", while the rows still write the value under
    // attrname, Species_No.
    EXPECT_EQ(p.fields[1].name, QStringLiteral("Species No"));
    EXPECT_TRUE(p.fields[1].required);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("商品分類設置")));
    EXPECT_EQ(p.rows[0][1], QVariant(qint64(12)));
    EXPECT_EQ(p.rows[1][0], QVariant(QString()));
    EXPECT_FALSE(isNull(p.rows[1][0]));  // attr="" is an empty value
    EXPECT_TRUE(isNull(p.rows[1][1]));   // an empty number reads as null
}

// Without a declared encoding, a reference up to 255 stands for one byte, and neighbouring bytes
// are joined before they are decoded: 179 92 165 92 become B3 5C A5 5C, two characters of two
// bytes each. A higher number such as 35377 is the code point itself. The 5C is a backslash when
// alone, so it must stay with the byte before it.
TEST(HandBuiltXml, UndeclaredEncodingTakesBytesOfTheCodePage) {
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
    // Raw bytes give the same text as the references to them in the first row.
    EXPECT_EQ(p.rows[2][0], QVariant(QStringLiteral("許功")));
    EXPECT_EQ(p.rows[3][0].toString(), QStringLiteral("a & <>\"'"));
}

// Three names for one code page. The raw bytes hold three characters that each end in 5C, the byte
// that would be a backslash by itself.
TEST(HandBuiltXml, DeclaredCodePageEncodings) {
    for (const char* encoding : {"big5", "windows-950", "CP950"}) {
        SCOPED_TRACE(encoding);
        const QByteArray x = QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding +
                             R"("?><DATAPACKET><METADATA><FIELDS><FIELD attrname="Form_name" fieldtype="string"/>)"
                             R"(</FIELDS></METADATA><ROWDATA><ROW Form_name=")" + QByteArray::fromHex("B35CA55CBB5C") +
                             R"("/><ROW Form_name="&#35377;&#179;"/></ROWDATA></DATAPACKET>)";
        const DataPacket p = readDataPacket(x, kSource);
        ASSERT_EQ(p.rows.size(), 2);
        EXPECT_EQ(p.rows[0][0].toString(), QStringLiteral("許功蓋"));
        // With the encoding declared, 179 is U+00B3 and not the byte B3, unlike in a file that
        // declares none.
        EXPECT_EQ(p.rows[1][0].toString(), QStringLiteral("許³"));  // references are code points here
    }
}

// The first row fills every column, several at the edge of their range; the second has just B and
// TS, so the rest of it is null.
TEST(HandBuiltXml, EveryTypeAsText) {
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
    // The largest unsigned 32-bit number, 2^32 - 1, stays positive because whole numbers are held
    // as qint64.
    EXPECT_EQ(r[1], QVariant(qint64(4294967295LL)));
    EXPECT_EQ(r[2], QVariant(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(r[3], QVariant(true));
    EXPECT_EQ(r[4], QVariant(12.5));
    EXPECT_EQ(p.fields[4].subtype, QStringLiteral("Money"));
    EXPECT_EQ(p.fields[5].type, FieldType::Decimal);
    EXPECT_EQ(p.fields[5].decimals, 2);
    // -0.05 at two decimals is held as -5 with scale 2, so no binary fraction is involved.
    EXPECT_EQ(r[5].value<Decimal>().unscaled, -5);
    EXPECT_EQ(r[5].value<Decimal>().scale, 2);
    EXPECT_EQ(r[6], QVariant(QDate(2000, 12, 31)));
    // Seconds and milliseconds are written as one group: 30250 is 30 s and 250 ms.
    EXPECT_EQ(r[7], QVariant(QTime(13, 45, 30, 250)));
    EXPECT_EQ(r[8], QVariant(QDateTime(QDate(2000, 1, 1), QTime(13, 45, 30, 250))));
    // SUBTYPE splits bin.hex in two: Graphics gives a blob of bytes, Text a memo read as a string.
    EXPECT_EQ(p.fields[9].type, FieldType::Blob);
    // Despite the type's name the value is Base64, not hex digits: AP8Q is the three bytes 00 FF
    // 10.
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
    // The tab, the CR LF pair and the lone LF each give one blank; the pair counts as a single
    // line end.
    EXPECT_EQ(p.rows[0][0].toString(), QStringLiteral("a b c d"));
    // Referenced tab and line feed survive, and a double quote may stand bare inside single
    // quotes.
    EXPECT_EQ(p.rows[1][0].toString(), QStringLiteral("x\ty\nz許'\""));
}

// The log is read in threes: a record's number, the record it changes (0 for none) and the kind of
// change, with 4 an insert, 8 new values and 2 a deletion. So 3 1 8 puts A2 in place of record 1,
// and 5 4 2 removes record 4, C.
TEST(HandBuiltXml, RowStateAndChangeLog) {
    const QByteArray x = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/><FIELD attrname="S_BROWSE" fieldtype="i4"/></FIELDS>
<PARAMS CHANGE_LOG="1 0 4 2 0 4 3 1 8 4 0 4 5 4 2"/></METADATA><ROWDATA>
<ROW RowState="5" Form_name="A" S_BROWSE="1"/><ROW RowState="4" Form_name="B" S_BROWSE="1"/>
<ROW RowState="8" Form_name="A2" S_BROWSE="0"/><ROW RowState="4" Form_name="C" S_BROWSE="1"/>
<ROW RowState="2" Form_name="C" S_BROWSE="1"/></ROWDATA></DATAPACKET>)";
    const DataPacket p = readDataPacket(x, kSource);
    // Five ROW elements leave two rows. A2 stands first, in the place of the record it changed,
    // ahead of B.
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0][0], QVariant(QStringLiteral("A2")));
    EXPECT_EQ(p.rows[0][1], QVariant(qint64(0)));
    EXPECT_EQ(p.rows[1][0], QVariant(QStringLiteral("B")));
}
} // namespace
