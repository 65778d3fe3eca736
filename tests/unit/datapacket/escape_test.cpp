/*
 * Checks that text meant for a terminal shows control characters, format characters and line or
 * paragraph separators as visible ASCII escapes, and leaves printable text alone. Chosen texts fix
 * the exact spelling of the escapes, and a sweep over the code points then compares escapeForDump
 * with the category QChar reports. Where the build has the dump program, the last test runs it on
 * a real file and compares everything it prints.
 */
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Not QString::fromUcs4, which takes a leading U+FEFF for a byte-order mark.
QString fromUcs4(char32_t c) {
    if (!QChar::requiresSurrogates(c)) return QString(QChar(char16_t(c)));
    // U+E0001 becomes the pair DB40 DC01.
    const QChar pair[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
    return QString(pair, 2);
}

bool mustEscape(char32_t c) {
    // Takes the whole code point, so characters past U+FFFF are judged by their own category and
    // not as surrogates.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

struct EscapeCase {
    const char* what;
    QString text;
    QString printed;
};

TEST(DumpEscape, TextsAsPrinted) {
    const QVector<EscapeCase> cases = {
        {"line separator", QStringLiteral("a\u2028b"), QStringLiteral("a\\u2028b")},
        {"paragraph separator", QStringLiteral("a\u2029b"), QStringLiteral("a\\u2029b")},
        {"right-to-left override", QStringLiteral("Form\u202Etxt.exe"), QStringLiteral("Form\\u202etxt.exe")},
        {"bidi isolates", QStringLiteral("\u2066x\u2069"), QStringLiteral("\\u2066x\\u2069")},
        {"zero-width space and joiner", QStringLiteral("\u200B\u200D"), QStringLiteral("\\u200b\\u200d")},
        {"byte-order mark inside", QStringLiteral("x\uFEFFy"), QStringLiteral("x\\ufeffy")},
        {"soft hyphen", QStringLiteral("a\u00ADb"), QStringLiteral("a\\u00adb")},
        {"Arabic letter mark", QStringLiteral("\u061C"), QStringLiteral("\\u061c")},
        {"language tag past U+FFFF", fromUcs4(0xE0001) + QStringLiteral("x"), QStringLiteral("\\u{e0001}x")},
        {"musical format past U+FFFF", fromUcs4(0x1D173), QStringLiteral("\\u{1d173}")},
        {"C0, DEL and C1 as before", QStringLiteral("\x1b\x7f\u0085\t\\"), QStringLiteral("\\x1b\\x7f\\u0085\\t\\\\")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("z"), QStringLiteral("\\ud800z")},
        {"printable text kept", QStringLiteral("許功蓋 A\u00A0\u3000") + fromUcs4(0x20000),
         QStringLiteral("許功蓋 A\u00A0\u3000") + fromUcs4(0x20000)},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escapeForDump(c.text), c.printed);
    }
}

// Every code point: what the categories name comes out as an escape, all else as it was.
TEST(DumpEscape, EveryCodePointOfTheCategoriesAndNoOther) {
    qsizetype escaped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters by themselves; the table above covers a lone one.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString in = fromUcs4(c);
        const QString out = escapeForDump(in);
        // The backslash belongs to none of the categories, but it must be escaped as well, or a
        // literal \x1b in the text would look like an escaped ESC.
        if (mustEscape(c) || c == '\\') {
            ++escaped;
            ASSERT_TRUE(out.startsWith(u'\\')) << std::hex << uint(c);
            for (QChar ch : out) ASSERT_LT(ch.unicode(), 0x7F) << std::hex << uint(c);
        } else {
            ASSERT_EQ(out, in) << std::hex << uint(c);
        }
    }
    // Guards against both functions letting everything through, which the loop alone would accept.
    EXPECT_GT(escaped, 65 + 32 + 2 + 100);  // controls, DEL's neighbours, the separators, the format characters
}

TEST(DumpEscape, DumpPrintsNoFormatCharacterOrSeparatorRaw) {
#ifndef DATAPACKET_DUMP
    GTEST_SKIP() << "datapacket-dump is not part of this build";
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                "<FIELD attrname=\"N\" fieldname=\"N\u202E\" fieldtype=\"string.uni\" WIDTH=\"40\"/>"
                "</FIELDS></METADATA><ROWDATA><ROW N=\"Form\u2028Item\u202Etxt\u200B\uFEFF\"/></ROWDATA></DATAPACKET>")
                .toUtf8());
    f.close();
    QProcess dump;
    dump.start(QStringLiteral(DATAPACKET_DUMP), {path});
    ASSERT_TRUE(dump.waitForFinished(30000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    // The header line shows the fieldname, with its override character escaped, and not the plain
    // attrname N that the row uses as its key.
    EXPECT_EQ(dump.readAllStandardOutput(), QByteArray("N\\u202e\nForm\\u2028Item\\u202etxt\\u200b\\ufeff\n"));
#endif
}

} // namespace
