#include "Value.h"

#include "Errors.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>

namespace plat {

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
        if (digits.size() <= scale) digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

double Decimal::toDouble() const {
    // Through the text so that the result is the double nearest to the exact value.
    return toString().toDouble();
}

bool Decimal::parse(const QString& text, Decimal& out) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    quint64 mag = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('.') && !point) {
            point = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        const quint64 digit = quint64(c.unicode() - '0');
        if (mag > (quint64(std::numeric_limits<qint64>::max()) - digit) / 10) return false;
        mag = mag * 10 + digit;
        ++digits;
        if (point) ++scale;
    }
    if (digits == 0) return false;
    out.unscaled = negative ? -qint64(mag) : qint64(mag);
    out.scale = scale;
    return true;
}

bool Decimal::operator==(const Decimal& o) const {
    __int128 a = unscaled, b = o.unscaled;
    for (int s = scale; s < o.scale; ++s) a *= 10;
    for (int s = o.scale; s < scale; ++s) b *= 10;
    return a == b;
}

QString shortestDouble(double d) {
    if (std::isnan(d)) return QStringLiteral("NAN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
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
    QByteArray out;
    if (negative) out += '-';
    if (exp < -5 || exp >= 15) {
        out += digits.left(1);
        if (digits.size() > 1) out += '.' + digits.mid(1);
        out += 'e';
        out += exp < 0 ? '-' : '+';
        out += QByteArray::number(std::abs(exp)).rightJustified(2, '0');
    } else if (exp < 0) {
        out += "0." + QByteArray(-exp - 1, '0') + digits;
    } else {
        const qsizetype intDigits = exp + 1;
        if (digits.size() <= intDigits) out += digits + QByteArray(intDigits - digits.size(), '0');
        else out += digits.left(intDigits) + '.' + digits.mid(intDigits);
    }
    return QString::fromLatin1(out);
}

QString valueToText(const QVariant& v) {
    if (isNull(v)) return QString();
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Double:
    case QMetaType::Float: return shortestDouble(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray());
    default: break;
    }
    if (v.typeId() == qMetaTypeId<Decimal>()) return v.value<Decimal>().toString();
    return v.toString();
}

qint64 valueToInt(const QVariant& v) {
    if (isNull(v)) return 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::Bool: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return qint64(std::llround(v.toDouble()));
    default: break;
    }
    if (v.typeId() == qMetaTypeId<Decimal>()) {
        const Decimal d = v.value<Decimal>();
        const qint64 p = pow10i(d.scale);
        qint64 q = d.unscaled / p, r = d.unscaled % p;
        if (2 * (r < 0 ? -r : r) >= p) q += d.unscaled < 0 ? -1 : 1;
        return q;
    }
    const QString text = valueToText(v);
    // Leading blanks are accepted, as are a sign and a run of digits; nothing else.
    const QString t = QString(text).remove(QRegularExpression(QStringLiteral("^\\s+")));
    bool ok = false;
    qint64 n = 0;
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (whole.match(t).hasMatch()) n = t.toLongLong(&ok);
    if (!ok) throw PlatformError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

} // namespace plat
