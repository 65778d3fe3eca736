#include "CodePage.h"

#include "Errors.h"

#include <QHash>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace plat {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// One converter per code page and direction, kept for the thread's life: iconv_open is
// far dearer than a conversion of a field.
class Converters {
public:
    ~Converters() {
        for (iconv_t cd : std::as_const(map_)) iconv_close(cd);
    }
    iconv_t get(int codePage, bool toCodePage) {
        const qint64 key = qint64(codePage) * 2 + (toCodePage ? 1 : 0);
        if (key == lastKey_) {
            iconv(lastCd_, nullptr, nullptr, nullptr, nullptr);
            return lastCd_;
        }
        auto it = map_.constFind(key);
        if (it != map_.constEnd()) {
            iconv(*it, nullptr, nullptr, nullptr, nullptr);
            lastKey_ = key;
            lastCd_ = *it;
            return *it;
        }
        const QByteArray name = CodePage::iconvName(codePage);
        // Decoding goes straight to QString's own UTF-16, without a UTF-8 step.
        iconv_t cd = toCodePage ? iconv_open(name.constData(), "UTF-8")
                                : iconv_open(kUtf16, name.constData());
        if (cd == iconv_t(-1))
            throw PlatformError(QStringLiteral("這台電腦缺少這個字碼的轉換, 其中的文字無法讀寫. 請系統管理員檢查安裝."),
                                QStringLiteral("Code page %1 (%2) is not available").arg(codePage).arg(QString::fromLatin1(name)));
        map_.insert(key, cd);
        lastKey_ = key;
        lastCd_ = cd;
        return cd;
    }

private:
    QHash<qint64, iconv_t> map_;
    qint64 lastKey_ = -1;   // the field-by-field decode asks for the same one again and again
    iconv_t lastCd_ = iconv_t(-1);
};

iconv_t converter(int codePage, bool toCodePage) {
    thread_local Converters converters;
    return converters.get(codePage, toCodePage);
}

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isAscii(const char* p, qsizetype n) {
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (uchar(p[i]) >= 0x80) return false;
    return true;
}

[[noreturn]] void refuse(uint codePoint, int codePage) {
    const QString shown = (codePoint >= 0xD800 && codePoint <= 0xDFFF)
                              ? QString() : QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
    const QString code = QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    throw PlatformError(QStringLiteral("輸入的文字含有資料庫無法儲存的字元「%1」, 這筆資料沒有存入. "
                                       "請改用繁體中文字或其他字元.").arg(shown),
                        QStringLiteral("The character '%1' (U+%2) cannot be stored in code page %3")
                            .arg(shown, code)
                            .arg(codePage));
}

// Lone surrogates cannot be encoded at all; QString::toUtf8 would turn them into '?'.
void checkSurrogates(const QString& text, int codePage) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) refuse(c.unicode(), codePage);
    }
}

uint firstCodePoint(const char* utf8, size_t left) {
    const QString s = QString::fromUtf8(utf8, qsizetype(std::min<size_t>(left, 4)));
    if (s.isEmpty()) return 0xFFFD;
    if (s[0].isHighSurrogate() && s.size() > 1) return QChar::surrogateToUcs4(s[0], s[1]);
    return s[0].unicode();
}

// Code page 950's user-defined areas, which glibc's CP950 refuses, map to the Private Use
// Area the way Windows maps them, so that a text holding such characters is stored back
// byte for byte.
struct EudcArea {
    uchar firstLead;
    uchar lastLead;
    char16_t base;
};
constexpr EudcArea kEudcAreas[] = {
    {0xFA, 0xFE, 0xE000},
    {0x8E, 0xA0, 0xE311},
    {0x81, 0x8D, 0xEEB8},
};
constexpr int kEudcRow = 157;   // trail 40-7E and A1-FE
// Rows C6 (trail A1-FE only), C7 and C8 follow the areas above.
constexpr char16_t kEudcC6Base = 0xF6B1;
constexpr char16_t kEudcLast = 0xF848;

int eudcCell(uchar trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40;
    if (trail >= 0xA1 && trail <= 0xFE) return trail - 0x62;
    return -1;
}

// The Private Use Area character of a user-defined byte pair, 0 if it is none.
char16_t eudcDecode(uchar lead, uchar trail) {
    const int cell = eudcCell(trail);
    if (cell < 0) return 0;
    for (const EudcArea& a : kEudcAreas)
        if (lead >= a.firstLead && lead <= a.lastLead)
            return char16_t(a.base + (lead - a.firstLead) * kEudcRow + cell);
    if (lead == 0xC6 && trail >= 0xA1) return char16_t(kEudcC6Base + (trail - 0xA1));
    if (lead == 0xC7 || lead == 0xC8)
        return char16_t(kEudcC6Base + 94 + (lead - 0xC7) * kEudcRow + cell);
    return 0;
}

// The byte pair of a Private Use Area character, false outside the user-defined areas.
bool eudcEncode(uint code, char out[2]) {
    if (code < 0xE000 || code > kEudcLast) return false;
    uchar lead;
    int index;
    if (code >= kEudcC6Base) {
        index = int(code - kEudcC6Base);
        if (index < 94) {
            out[0] = char(0xC6);
            out[1] = char(0xA1 + index);
            return true;
        }
        index -= 94;
        lead = uchar(0xC7 + index / kEudcRow);
    } else {
        const EudcArea* area = nullptr;
        for (const EudcArea& a : kEudcAreas)
            if (code >= a.base && (!area || a.base > area->base)) area = &a;
        index = int(code - area->base);
        lead = uchar(area->firstLead + index / kEudcRow);
    }
    const int cell = index % kEudcRow;
    out[0] = char(lead);
    out[1] = char(cell < 63 ? 0x40 + cell : 0x62 + cell);
    return true;
}

QByteArray convertToCodePage(const QString& text, int codePage) {
    checkSurrogates(text, codePage);
    QByteArray in = text.toUtf8();
    QByteArray out;
    out.resize(in.size() * 2 + 8);
    iconv_t cd = converter(codePage, true);
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char* dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        const uint code = firstCodePoint(src, srcLeft);
        char pair[2];
        if (codePage == CodePage::Big5 && eudcEncode(code, pair)) {
            if (dstLeft < 2) {
                const qsizetype used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = size_t(out.size() - used);
            }
            dst[0] = pair[0];
            dst[1] = pair[1];
            dst += 2;
            dstLeft -= 2;
            src += 3;   // every Private Use Area character is three UTF-8 bytes
            srcLeft -= 3;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        refuse(code, codePage);
    }
    // Flush any shift state (none for the double-byte code pages, harmless otherwise).
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.resize(dst - out.data());
    return out;
}

} // namespace

QByteArray CodePage::iconvName(int codePage) {
    switch (codePage) {
    case 65001: return QByteArrayLiteral("UTF-8");
    case 936: return QByteArrayLiteral("CP936");
    case 20127: return QByteArrayLiteral("ASCII");
    case 28591: return QByteArrayLiteral("ISO-8859-1");
    default: return "CP" + QByteArray::number(codePage);
    }
}

QByteArray CodePage::encode(const QString& text, int codePage) {
    if (isAscii(text)) return text.toLatin1();
    return convertToCodePage(text, codePage);
}

// Also used by the connection on the bytes of a fetched row, without a QByteArray per value.
QString decodeCodePage(const char* data, qsizetype size, int codePage);
QString decodeCodePage(const char* data, qsizetype size, int codePage) {
    // fromLatin1 keeps the difference between no bytes (null) and an empty text.
    if (isAscii(data, size)) return QString::fromLatin1(data, size);
    iconv_t cd = converter(codePage, false);
    // One UTF-16 unit per byte is enough for the double-byte code pages; more is grown.
    QString out(size + 1, Qt::Uninitialized);
    char* src = const_cast<char*>(data);   // iconv does not write its input
    size_t srcLeft = size_t(size);
    char* dst = reinterpret_cast<char*>(out.data());
    size_t dstLeft = size_t(out.size()) * 2;
    auto grow = [&] {
        const qsizetype used = qsizetype(dst - reinterpret_cast<char*>(out.data())) / 2;
        out.resize(out.size() * 2);
        dst = reinterpret_cast<char*>(out.data() + used);
        dstLeft = size_t(out.size() - used) * 2;
    };
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1)) break;
        const int err = errno;
        if (err == E2BIG || dstLeft < 2) {
            grow();
            if (err == E2BIG) continue;
        }
        const char16_t eudc = (codePage == CodePage::Big5 && srcLeft >= 2)
                                  ? eudcDecode(uchar(src[0]), uchar(src[1])) : 0;
        // Otherwise an invalid or cut-off sequence: one replacement character per bad byte.
        const char16_t replacement = eudc ? eudc : char16_t(0xFFFD);
        std::memcpy(dst, &replacement, 2);
        dst += 2;
        dstLeft -= 2;
        const size_t used = eudc ? 2 : 1;
        src += used;
        srcLeft -= used;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(qsizetype(dst - reinterpret_cast<char*>(out.data())) / 2);
    return out;
}

QString CodePage::decode(const QByteArray& bytes, int codePage) {
    return decodeCodePage(bytes.constData(), bytes.size(), codePage);
}

QString CodePage::decodeBytes(const char* data, qsizetype size, int codePage) {
    return decodeCodePage(data, size, codePage);
}

int CodePage::byteLength(const QString& text, int codePage) {
    return int(encode(text, codePage).size());
}

char32_t CodePage::firstReadFromOtherBytes(const QString& text) {
    // Found once by reading every byte pair and writing it back: a handful of characters.
    static const QSet<char16_t> ambiguous = [] {
        QSet<char16_t> out;
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const QString read = decodeCodePage(pair, 2, Big5);
                if (read.size() != 1 || read[0] == QChar(0xFFFD)) continue;
                try {
                    if (encode(read) != QByteArray(pair, 2)) out.insert(read[0].unicode());
                } catch (const PlatformError&) {
                    out.insert(read[0].unicode());
                }
            }
        return out;
    }();
    for (QChar c : text)
        if (c.unicode() >= 0x80 && ambiguous.contains(c.unicode())) return c.unicode();
    return 0;
}

QString CodePage::cut(const QString& text, int maxBytes, int codePage) {
    const QByteArray whole = encode(text, codePage);   // refuses what cannot be held
    if (whole.size() <= maxBytes) return text;
    if (maxBytes <= 0) return QString();
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const int charBytes = text[i].unicode() < 0x80 ? 1 : int(encode(text.mid(i, len), codePage).size());
        if (bytes + charBytes > maxBytes) break;
        bytes += charBytes;
        i += len;
    }
    return text.left(i);
}

} // namespace plat
