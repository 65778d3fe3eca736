/*
 * Converts between QVariant values and the forms the platform reads and prints: text, whole
 * numbers, doubles, exact decimals, dates, times and booleans. kindOf first sorts a variant's C++
 * type into a ValueKind, and most converters switch on that; a kind with no direct numeric route
 * is turned into text and parsed. wholeNumber and floatNumber report failure as an empty optional,
 * while valueToInt and valueToFloat wrap them and throw a PlatformError with a sentence for the
 * user and a detail for support. No state changes between calls, so the functions can be called in
 * any order.
 */
#include "Value.h"

#include "Errors.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {

// The product is not checked: n = 18 is the largest that fits, and 19 overflows a signed 64-bit
// value. Zero or a negative n gives 1.
qint64 pow10i(int n) {
    qint64 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

QString Decimal::toString() const {
    const bool negative = unscaled < 0;
    // Via unsigned so that the smallest qint64 does not overflow on negation.
    quint64 mag = negative ? quint64(0) - quint64(unscaled) : quint64(unscaled);
    QString digits = QString::number(mag);
    if (scale > 0) {
        // Pads so that one digit is left before the point: {-5, 2} has the digits "5", gets two
        // zeros to make "005", and the point goes in at 3 - 2 = 1, giving "-0.05".
        if (digits.size() <= scale) digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

double Decimal::toDouble() const {
    // Through the text so that the result is the double nearest to the exact value.
    return toString().toDouble();
}

// Reads an optional sign, digits and at most one point, with no exponent or group separators. "5."
// and ".5" both read, the latter as {5, 1}. out is written only on success, so a caller's value
// survives a refusal.
bool Decimal::parse(QStringView text, Decimal& out, Syntax syntax) {
    const QStringView t = syntax == Syntax::Typed ? text.trimmed() : text;
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    quint64 mag = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // A second point falls through to the digit test below and is refused there.
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return false;
        const quint64 digit = quint64(c.unicode() - u'0');
        // A file's fixed-point text is refused past 18 digits, leading zeros counted.
        if (syntax == Syntax::Packet && digits == 18) return false;
        // Tested before multiplying, so mag never passes the largest qint64 and the negation at
        // the end cannot overflow. The price is that the smallest qint64, whose magnitude is one
        // higher, is refused as text.
        if (mag > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10) return false;
        mag = mag * 10 + digit;
        ++digits;
        if (point) ++scale;
    }
    // Refuses an empty text, a lone sign and a lone point.
    if (digits == 0) return false;
    out.unscaled = negative ? -qint64(mag) : qint64(mag);
    out.scale = scale;
    return true;
}

// Brings the side with fewer decimals up to the other's scale; at most one loop runs. {125, 1}
// becomes 1250 and equals {1250, 2}. 128 bits hold any qint64 raised by up to 19 digits.
bool Decimal::operator==(const Decimal& o) const {
    __int128 a = unscaled, b = o.unscaled;
    for (int s = scale; s < o.scale; ++s) a *= 10;
    for (int s = o.scale; s < scale; ++s) b *= 10;
    return a == b;
}

// Changes the scale and rounds halves away from zero when digits are dropped: {125, 1} at scale 0
// gives 13, {-125, 1} gives -13. Empty when the result does not fit a qint64.
std::optional<Decimal> Decimal::rescaled(int to) const {
    // 128 bits: a typed text may carry 19 digits after the point, one more than a qint64
    // power of 10 holds, and a scale raised may pass the qint64 range before it is checked.
    __int128 p = 1;
    for (int i = std::min(scale, to); i < std::max(scale, to); ++i) p *= 10;
    __int128 q = unscaled;
    if (to >= scale) {
        q *= p;
    } else {
        const __int128 r = q % p;
        q /= p;
        // The direction comes from unscaled, not from q, because q may already be 0: {-5, 1} at
        // scale 0 leaves q = 0 and r = -5, and must become -1.
        if (2 * (r < 0 ? -r : r) >= p) q += unscaled < 0 ? -1 : 1;
    }
    if (q > std::numeric_limits<qint64>::max() || q < std::numeric_limits<qint64>::min()) return std::nullopt;
    return Decimal{qint64(q), to};
}

QString shortestDouble(double d, DoubleNotation notation) {
    const bool display = notation == DoubleNotation::Display;
    if (std::isnan(d)) return display ? QStringLiteral("NAN") : QStringLiteral("nan");
    if (std::isinf(d)) {
        if (display) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    // Negative zero compares equal to 0 too, so it prints without a sign.
    if (d == 0) return QStringLiteral("0");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // buf = [-]D[.DDD]e[+-]XX : the shortest digits that read back as d.
    const QByteArray s(buf, int(res.ptr - buf));
    const bool negative = s.startsWith('-');
    const qsizetype e = s.indexOf('e');
    QByteArray digits;
    for (qsizetype i = negative ? 1 : 0; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    const int exp = s.mid(e + 1).toInt();
    // At least two exponent digits, so 5 becomes "05"; a three-digit exponent stays whole.
    const QByteArray expDigits = QByteArray::number(std::abs(exp)).rightJustified(2, '0');
    const qsizetype n = digits.size();

    bool plain;
    if (display) {
        // Display writes plain digits from 0.00001 up to just below 1e15, however long the text
        // gets.
        plain = exp >= -5 && exp < 15;
    } else {
        // The other notation takes the shorter form, and plain on a tie. 10000 is 5 characters
        // either way and stays plain; 100000 needs 6 against 5 and becomes "1e+05". The minus sign
        // is left out of both lengths since it adds one to each.
        const qsizetype plainLength = exp < 0 ? n + 1 - exp : exp + 1 >= n ? exp + 1 : n + 1;
        const qsizetype expLength = n + (n > 1 ? 1 : 0) + 2 + expDigits.size();
        plain = plainLength <= expLength;
    }
    QByteArray out;
    if (negative) out += '-';
    if (!plain) {
        out += digits.left(1);
        if (n > 1) out += '.' + digits.mid(1);
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += expDigits;
    } else if (exp < 0) {
        out += "0." + QByteArray(-exp - 1, '0') + digits;
    } else {
        // The point falls after exp + 1 digits: "125" with exponent 1 gives "12.5", while "12"
        // with exponent 3 is filled up with zeros to "1200".
        const qsizetype intDigits = exp + 1;
        if (n <= intDigits) out += digits + QByteArray(intDigits - n, '0');
        else out += digits.left(intDigits) + '.' + digits.mid(intDigits);
    }
    return QString::fromLatin1(out);
}

ValueKind kindOf(const QVariant& v) {
    // Tested before the type, since a variant can carry a type and still hold no value.
    if (isNull(v)) return ValueKind::Null;
    switch (v.typeId()) {
    case QMetaType::QString: return ValueKind::Text;
    case QMetaType::QByteArray: return ValueKind::Bytes;
    case QMetaType::Bool: return ValueKind::Bool;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return ValueKind::Float;
    case QMetaType::QDate: return ValueKind::Date;
    case QMetaType::QTime: return ValueKind::Time;
    case QMetaType::QDateTime: return ValueKind::DateTime;
    default: break;
    }
    // Decimal gets its type id at run time, so it cannot be a case label above.
    if (v.typeId() == qMetaTypeId<Decimal>()) return ValueKind::Decimal;
    return ValueKind::Other;
}

namespace {

// Printed by valueToText, and the first form each reader tries.
constexpr const char* DateText = "yyyy/MM/dd";
constexpr const char* TimeText = "hh:mm:ss";
constexpr const char* DateTimeText = "yyyy/MM/dd hh:mm:ss";

} // namespace

// The first format that fits the whole trimmed text wins; the single-letter forms accept 2024/3/5.
// Empty text throws like any other unreadable text.
QDate textToDate(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {DateText, "yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d"}) {
        QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    throw PlatformError(QStringLiteral("「%1」不是日期, 這個欄位沒有變更. 請依 yyyy/mm/dd 輸入日期.").arg(text),
                        QStringLiteral("'%1' is not a valid date").arg(text));
}

QTime textToTime(const QString& text) {
    const QString t = text.trimmed();
    // Fractions of a second are accepted here although valueToText prints whole seconds, so a time
    // sent through text and back loses them.
    for (const char* f : {"hh:mm:ss.zzz", TimeText, "hh:mm", "H:mm:ss", "H:mm"}) {
        QTime v = QTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    throw PlatformError(QStringLiteral("「%1」不是時間, 這個欄位沒有變更. 請依 hh:mm:ss 輸入時間.").arg(text),
                        QStringLiteral("'%1' is not a valid time").arg(text));
}

QDateTime textToDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy/MM/dd hh:mm:ss.zzz", DateTimeText, "yyyy/MM/dd hh:mm",
                          "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss"}) {
        QDateTime v = QDateTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    // A date alone means midnight. Text that is neither ends in textToDate's error, so the message
    // speaks of a date.
    return QDateTime(textToDate(t), QTime(0, 0));
}

QString valueToText(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Null: return QString();
    case ValueKind::Text: return v.toString();
    case ValueKind::Float: return shortestDouble(v.toDouble());
    case ValueKind::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueKind::Date: return v.toDate().toString(QString::fromLatin1(DateText));
    case ValueKind::Time: return v.toTime().toString(QString::fromLatin1(TimeText));
    case ValueKind::DateTime: return v.toDateTime().toString(QString::fromLatin1(DateTimeText));
    case ValueKind::Bytes: return QString::fromLatin1(v.toByteArray());
    case ValueKind::Decimal: return v.value<Decimal>().toString();
    case ValueKind::Integer:
    case ValueKind::Other: break;
    }
    return v.toString();
}

namespace {

// An integer of any C++ type as a qint64, unless it is an unsigned one beyond it.
std::optional<qint64> integerOf(const QVariant& v) {
    if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return v.toLongLong();
}

// Beyond this a double has no qint64 near it (and no digits below the point anyway).
constexpr double kWholeLimit = 9.2e18;

} // namespace

// Exact accepts only what is already whole: it refuses booleans and fractions. The other rule
// reads booleans as 1 or 0 and rounds halves away from zero, so 2.5 gives 3. Null is 0 under both.
std::optional<qint64> wholeNumber(const QVariant& v, WholeRule rule) {
    const bool exact = rule == WholeRule::Exact;
    switch (kindOf(v)) {
    case ValueKind::Null: return 0;
    case ValueKind::Integer: return integerOf(v);
    case ValueKind::Bool:
        if (exact) return std::nullopt;
        return v.toBool() ? 1 : 0;
    case ValueKind::Float: {
        const double d = v.toDouble();
        // llround has no defined result for NaN, infinity or a value outside the qint64 range, so
        // these are turned away first.
        if (!std::isfinite(d) || std::fabs(d) > kWholeLimit) return std::nullopt;
        if (exact && d != std::floor(d)) return std::nullopt;
        return qint64(std::llround(d));
    }
    case ValueKind::Decimal: {
        const Decimal d = v.value<Decimal>();
        // Dereferenced unchecked because going down to scale 0 never enlarges the number beyond a
        // qint64. This relies on scale not being negative.
        const Decimal whole = *d.rescaled(0);
        if (exact && !(whole == d)) return std::nullopt;
        return whole.unscaled;
    }
    default: break;
    }
    QString t = valueToText(v);
    // Exact forgives blanks at both ends and reads empty text as 0. Otherwise only leading blanks
    // go, so "12 " and empty text fail the pattern below.
    if (exact) {
        t = t.trimmed();
        if (t.isEmpty()) return 0;
    } else {
        t.remove(QRegularExpression(QStringLiteral("^\\s+")));
    }
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    // ok stays false when the pattern does not match, and toLongLong clears it when the digits
    // overflow, so one test covers both.
    const qint64 n = whole.match(t).hasMatch() ? t.toLongLong(&ok) : 0;
    if (!ok) return std::nullopt;
    return n;
}

static PlatformError notANumber(const QString& text) {
    return PlatformError(QStringLiteral("「%1」不是數字, 這個欄位沒有變更. 請輸入數字.").arg(text),
                         QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

PlatformError notAWholeNumber(const QVariant& v) {
    return PlatformError(QStringLiteral("「%1」不是整數, 這個欄位沒有變更. 請輸入整數.").arg(valueToText(v)),
                         QStringLiteral("'%1' is not a valid integer value").arg(valueToText(v)));
}

qint64 valueToInt(const QVariant& v, WholeRule rule) {
    if (const std::optional<qint64> n = wholeNumber(v, rule)) return *n;
    throw notAWholeNumber(v);
}

// Null is 0, but empty text is not a number. A NaN or infinity held as a double passes through
// unchanged, while text spelling one is refused.
std::optional<double> floatNumber(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Null: return 0.0;
    case ValueKind::Integer:
    case ValueKind::Float: return v.toDouble();
    case ValueKind::Decimal: return v.value<Decimal>().toDouble();
    case ValueKind::Bool: return v.toBool() ? 1.0 : 0.0;
    default: break;
    }
    const QString t = valueToText(v).trimmed();
    bool ok = false;
    double d = t.toDouble(&ok);
    // Text with a decimal point is read the same on every machine; the system locale's own forms,
    // such as a decimal comma, are tried only after that fails.
    if (!ok) d = QLocale::system().toDouble(t, &ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

double valueToFloat(const QVariant& v) {
    if (const std::optional<double> d = floatNumber(v)) return *d;
    throw notANumber(valueToText(v));
}

// Brings any kind to exactly the given scale, rounding surplus decimals: the text "12.345" at
// scale 2 becomes {1235, 2}. Null becomes zero at that scale.
Decimal valueToDecimal(const QVariant& v, int scale) {
    Decimal out;
    switch (kindOf(v)) {
    case ValueKind::Decimal: out = v.value<Decimal>(); break;
    case ValueKind::Text:
        if (!Decimal::parse(v.toString(), out))
            throw notANumber(v.toString());
        break;
    case ValueKind::Float:
        // The scaled product is the unscaled value, 12.5 at scale 2 giving 1250, so no rescaling
        // follows. A product beyond the qint64 range throws from valueToInt.
        out.unscaled = valueToInt(v.toDouble() * std::pow(10.0, scale));
        out.scale = scale;
        return out;
    default:
        out.unscaled = valueToInt(v);
        out.scale = 0;
        break;
    }
    const std::optional<Decimal> atScale = out.rescaled(scale);
    // Raising the scale can overflow even for a valid input: 10^18 at scale 2 would need 10^20.
    if (!atScale) throw notANumber(valueToText(v));
    return *atScale;
}

// Null and empty text throw here, unlike in the number readers where null counts as 0. Numbers are
// true when not zero, but text must be one of the listed words: the integer 2 is true, the text
// "2" throws.
bool valueToBool(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Bool: return v.toBool();
    case ValueKind::Integer:
    case ValueKind::Float: return v.toDouble() != 0;
    // Zero has unscaled 0 at every scale, so the scale need not be looked at.
    case ValueKind::Decimal: return v.value<Decimal>().unscaled != 0;
    default: break;
    }
    const QString t = v.toString().trimmed().toUpper();
    if (t == u"TRUE" || t == u"T" || t == u"Y" || t == u"YES" || t == u"1") return true;
    if (t == u"FALSE" || t == u"F" || t == u"N" || t == u"NO" || t == u"0") return false;
    throw PlatformError(QStringLiteral("「%1」不是「是」或「否」的值, 這個欄位沒有變更. 請輸入 Y 或 N.").arg(v.toString()),
                        QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
}

} // namespace plat
