// Code page 950 where text meets bytes: round trips, cutting on character boundaries,
// refusal of characters the code page cannot hold.
#include "TestDatabase.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <gtest/gtest.h>

using plat::CodePage;

namespace {
const QString kChinese = QString::fromUtf8("商品分類設置：蔬菜、水果及其他");
}

TEST(CodePage, TraditionalChineseRoundTripsAsTwoBytesPerCharacter) {
    const QByteArray bytes = CodePage::encode(kChinese);
    EXPECT_EQ(bytes.size(), kChinese.size() * 2);
    // Known Big5 bytes of two characters.
    EXPECT_EQ(CodePage::encode(QString::fromUtf8("商品")), QByteArray("\xB0\xD3\xAB\x7E"));
    EXPECT_EQ(CodePage::decode(bytes), kChinese);
    EXPECT_EQ(CodePage::byteLength(QString::fromUtf8("AB商品")), 6);
    EXPECT_EQ(CodePage::encode(QStringLiteral("plain ascii")), QByteArray("plain ascii"));
}

TEST(CodePage, CutNeverSplitsADoubleByteCharacter) {
    struct Case {
        QString text;
        int maxBytes;
        QString expected;
    };
    const QString mixed = QString::fromUtf8("A商品分類設置中心BC");   // 1 + 2*8 + 2 = 19 bytes
    const Case cases[] = {
        {kChinese, 10, QString::fromUtf8("商品分類設")},
        {kChinese, 20, QString::fromUtf8("商品分類設置：蔬菜、")},
        {mixed, 10, QString::fromUtf8("A商品分類")},   // 9 bytes: the next character would make 11
        {mixed, 11, QString::fromUtf8("A商品分類設")},
        {mixed, 20, mixed},                          // fits as it is
        {QStringLiteral("ABCDEFGHIJKL"), 10, QStringLiteral("ABCDEFGHIJ")},
        {kChinese, 1, QString()},
        {kChinese, 0, QString()},
    };
    for (const Case& c : cases) {
        const QString cut = CodePage::cut(c.text, c.maxBytes);
        EXPECT_EQ(cut, c.expected) << c.text.toStdString() << " / " << c.maxBytes;
        EXPECT_LE(CodePage::byteLength(cut), c.maxBytes);
    }
}

TEST(CodePage, UnrepresentableCharacterIsAnErrorNamingIt) {
    const QString cases[] = {
        QString::fromUtf8("蔬菜😀"),          // emoji, outside the BMP
        QString::fromUtf8("abc\u0E01"),      // Thai
        QString(QChar(0xD800)),              // a lone surrogate
    };
    for (const QString& text : cases) {
        try {
            CodePage::encode(text);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const plat::PlatformError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("950"))) << e.what();
            EXPECT_FALSE(e.text().contains(QLatin1Char('?'))) << e.what();
        }
        EXPECT_THROW(CodePage::cut(text, 100), plat::PlatformError);
        EXPECT_THROW(CodePage::byteLength(text), plat::PlatformError);
    }
    try {
        CodePage::encode(QString::fromUtf8("蔬菜😀"));
    } catch (const plat::PlatformError& e) {
        EXPECT_TRUE(e.text().contains(QString::fromUtf8("😀"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("U+1F600"))) << e.what();
    }
}

TEST(CodePage, InvalidBytesDecodeToReplacementCharacters) {
    // A lone lead byte at the end, and a lead byte followed by an invalid trail byte.
    EXPECT_EQ(CodePage::decode(QByteArray("AB\xB0")), QStringLiteral("AB") + QChar(0xFFFD));
    const QString s = CodePage::decode(QByteArray("\xB0\xD3" "\xFF" "Z"));
    EXPECT_TRUE(s.startsWith(QString::fromUtf8("商")));
    EXPECT_TRUE(s.contains(QChar(0xFFFD)));
    EXPECT_TRUE(s.endsWith(QLatin1Char('Z')));
}

TEST(CodePage, DatabaseStoresCodePageBytesAndReadsBackTheText) {
    TestDatabase db;
    auto c = db.connect();
    const QString name = QString::fromUtf8("鮮果類（進口）");
    c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME) VALUES (?, ?)"),
               {QStringLiteral("D1"), name});
    const plat::ResultSet rs = c->select(
        QStringLiteral("SELECT PD_DEPNAME, OCTET_LENGTH(PD_DEPNAME) FROM prod_depart WHERE PD_DEPID = ?"),
        {QStringLiteral("D1")});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), name);
    EXPECT_EQ(rs.rows[0][1].toLongLong(), 14);

    // The bytes in the column are the Big5 bytes themselves ("商品" = B0 D3 AB 7E).
    c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME) VALUES (?, ?)"),
               {QStringLiteral("D3"), QString::fromUtf8("商品")});
    const plat::ResultSet raw = c->select(
        QStringLiteral("SELECT PD_DEPID FROM prod_depart WHERE CAST(PD_DEPNAME AS VARCHAR(20) CHARACTER SET OCTETS) = "
                       "CAST(? AS VARCHAR(20) CHARACTER SET OCTETS)"),
        {QByteArray("\xB0\xD3\xAB\x7E")});
    ASSERT_EQ(raw.rows.size(), 1);
    EXPECT_EQ(raw.rows[0][0].toString(), QStringLiteral("D3"));

    // An unrepresentable character never reaches the database as '?'.
    EXPECT_THROW(c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME) VALUES (?, ?)"),
                            {QStringLiteral("D2"), QString::fromUtf8("水果😀")}),
                 plat::PlatformError);
    EXPECT_TRUE(c->select(QStringLiteral("SELECT 1 FROM prod_depart WHERE PD_DEPID = 'D2'"), {}).rows.isEmpty());
}

namespace {
// Every cell of code page 950's user-defined areas in order, with the Private Use Area
// character the first one of each area maps to and the last one's.
struct EudcArea {
    uchar firstLead, lastLead;
    char16_t first, last;
};
const EudcArea kEudcAreas[] = {
    {0xFA, 0xFE, 0xE000, 0xE310},
    {0x8E, 0xA0, 0xE311, 0xEEB7},
    {0x81, 0x8D, 0xEEB8, 0xF6B0},
    {0xC6, 0xC8, 0xF6B1, 0xF848},
};
QByteArray eudcCells(const EudcArea& a) {
    QByteArray bytes;
    for (int lead = a.firstLead; lead <= a.lastLead; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1) continue;
            if (lead == 0xC6 && trail < 0xA1) continue;   // C640-C67E are ordinary characters
            bytes.append(char(lead)).append(char(trail));
        }
    return bytes;
}
} // namespace

TEST(CodePage, UserDefinedCharactersRoundTripThroughThePrivateUseArea) {
    for (const EudcArea& a : kEudcAreas) {
        const QByteArray bytes = eudcCells(a);
        const QString text = CodePage::decode(bytes);
        ASSERT_EQ(text.size(), bytes.size() / 2) << std::hex << int(a.firstLead);
        EXPECT_EQ(text.front().unicode(), a.first);
        EXPECT_EQ(text.back().unicode(), a.last);
        EXPECT_EQ(int(a.last - a.first + 1), text.size());
        for (qsizetype i = 1; i < text.size(); ++i)
            ASSERT_EQ(text[i].unicode(), text[i - 1].unicode() + 1) << "cell " << i;
        EXPECT_EQ(CodePage::encode(text), bytes) << std::hex << int(a.firstLead);
    }
    // One character at a time as well: the lead byte alone decides the area.
    EXPECT_EQ(CodePage::encode(QString(QChar(0xE000))), QByteArray("\xFA\x40"));
    EXPECT_EQ(CodePage::encode(QString(QChar(0xE03F))), QByteArray("\xFA\xA1"));
    EXPECT_EQ(CodePage::encode(QString(QChar(0xEEB7))), QByteArray("\xA0\xFE"));
    EXPECT_EQ(CodePage::decode(QByteArray("\x81\x40")), QString(QChar(0xEEB8)));
    // Beyond the areas the Private Use Area is still refused.
    EXPECT_THROW(CodePage::encode(QString(QChar(0xF849))), plat::PlatformError);
}

TEST(CodePage, UserDefinedCharactersMixWithAsciiAndOrdinaryBig5) {
    // "商" + user-defined FA40 + "AB" + user-defined 8E7E + "品" + user-defined C6A1 + "Z"
    const QByteArray bytes("\xB0\xD3" "\xFA\x40" "AB" "\x8E\x7E" "\xAB\x7E" "\xC6\xA1" "Z");
    const QString text = CodePage::decode(bytes);
    const QString expected = QString::fromUtf8("商") + QChar(0xE000) + QStringLiteral("AB") + QChar(0xE311 + 62)
                             + QString::fromUtf8("品") + QChar(0xF6B1) + QStringLiteral("Z");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(CodePage::encode(text), bytes);
    EXPECT_EQ(CodePage::byteLength(text), bytes.size());
    EXPECT_EQ(CodePage::cut(text, 3), QString::fromUtf8("商"));   // never half a user-defined pair
    EXPECT_EQ(CodePage::cut(text, 4), text.left(2));
}

TEST(CodePage, RowHoldingAUserDefinedCharacterCanBeChangedByItsOldValue) {
    TestDatabase db;
    auto c = db.connect();
    const QByteArray stored("\xB0\xD3\xFA\x40\xAB\x7E");   // 商, a user-defined character, 品
    c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME) VALUES (?, "
                              "CAST(CAST(? AS VARCHAR(20) CHARACTER SET OCTETS) AS VARCHAR(20)))"),
               {QStringLiteral("D1"), stored});
    const plat::ResultSet rs =
        c->select(QStringLiteral("SELECT PD_DEPNAME FROM prod_depart WHERE PD_DEPID = ?"), {QStringLiteral("D1")});
    ASSERT_EQ(rs.rows.size(), 1);
    const QString oldName = rs.rows[0][0].toString();
    EXPECT_FALSE(oldName.contains(QChar(0xFFFD)));
    EXPECT_EQ(oldName, QString::fromUtf8("商") + QChar(0xE000) + QString::fromUtf8("品"));

    // As an apply does: the old value in the WHERE must find the row.
    const QString newName = oldName + QChar(0xE001);
    EXPECT_EQ(c->execute(QStringLiteral("UPDATE prod_depart SET PD_DEPNAME = ? WHERE PD_DEPID = ? AND PD_DEPNAME = ?"),
                         {newName, QStringLiteral("D1"), oldName}),
              1);
    // The bytes in the column are the user-defined pairs themselves.
    const plat::ResultSet raw = c->select(
        QStringLiteral("SELECT PD_DEPID FROM prod_depart WHERE CAST(PD_DEPNAME AS VARCHAR(20) CHARACTER SET OCTETS) = "
                       "CAST(? AS VARCHAR(20) CHARACTER SET OCTETS)"),
        {stored + QByteArray("\xFA\x41")});
    ASSERT_EQ(raw.rows.size(), 1);
    EXPECT_EQ(raw.rows[0][0].toString(), QStringLiteral("D1"));
}

// A field inside a message: its bytes have neighbours on both sides and no terminating zero,
// so a decode that reads past its size or stops at a zero shows here.
TEST(CodePage, DecodeInPlaceReadsExactlyTheBytesGiven) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"ascii", QByteArray("A1-02"), QStringLiteral("A1-02")},
        {"big5", CodePage::encode(kChinese), kChinese},
        {"a zero inside", QByteArray("A\0B", 3), QString(QStringLiteral("A")) + QChar(0) + QStringLiteral("B")},
        {"a lead byte cut off at the end", QByteArray("AB\xB0"), QStringLiteral("AB") + QChar(0xFFFD)},
        {"user-defined", QByteArray("\xFA\x40" "Z"), QString(QChar(0xE000)) + QStringLiteral("Z")},
    };
    for (const Case& c : cases) {
        // Ordinary Big5 after the field: an overread would decode it as a character.
        const QByteArray message = QByteArray("\xB0\xD3", 2) + c.bytes + QByteArray("\xAB\x7E" "tail");
        const QString text = CodePage::decodeBytes(message.constData() + 2, c.bytes.size());
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_EQ(text, CodePage::decode(c.bytes)) << c.what;
    }
    // No bytes are the empty text, not the null one (as the QByteArray form gives).
    const char none[] = "x";
    EXPECT_TRUE(CodePage::decodeBytes(none, 0).isEmpty());
    EXPECT_EQ(CodePage::decodeBytes(none, 0).isNull(), CodePage::decode(QByteArray("")).isNull());
}
