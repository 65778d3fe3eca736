// Code page 950 where text meets bytes: round trips, cutting on character boundaries,
// refusal of characters the code page cannot hold.
#include "TestDatabase.h"
#include "platform/sql/CodePage.h"
#include "platform/sql/Errors.h"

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
