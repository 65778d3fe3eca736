#pragma once
// Code page conversion where text meets bytes (the database, the rights file).
// Above this layer all text is QString.
#include <QByteArray>
#include <QString>

namespace plat {

class CodePage {
public:
    static constexpr int Big5 = 950;

    // Throws PlatformError naming the first character the code page cannot hold
    // (never a silent '?').
    static QByteArray encode(const QString& text, int codePage = Big5);
    // Invalid byte sequences decode to U+FFFD; throws only for a code page iconv lacks.
    static QString decode(const QByteArray& bytes, int codePage = Big5);
    // The same over size bytes at data, read where they lie (a fetched message's field). Not
    // an overload of decode: a char pointer with an int size would match both.
    static QString decodeBytes(const char* data, qsizetype size, int codePage = Big5);
    // Length of the text in bytes of the code page (throws like encode).
    static int byteLength(const QString& text, int codePage = Big5);
    // The longest prefix of text whose encoding fits into maxBytes, never splitting
    // a double-byte character (throws like encode).
    static QString cut(const QString& text, int maxBytes, int codePage = Big5);
    // The first character of text that code page 950 also reads from byte pairs other than
    // the ones it writes it as (0xA2CC and 0xA451 both read as U+5341, written as 0xA451):
    // a value read from such bytes is never written back byte for byte. 0 when there is none.
    static char32_t firstReadFromOtherBytes(const QString& text);
    // iconv name of a Windows code page number ("CP950", "CP1252", ...).
    static QByteArray iconvName(int codePage);
};

} // namespace plat
