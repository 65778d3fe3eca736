#include "Field.h"

#include "platform/core/CodePage.h"
#include "platform/sql/Connection.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace plat {

namespace {

// Firebird SQL types (without the null bit).
enum : int {
    kVarying = 448, kText = 452, kDouble = 480, kFloat = 482, kLong = 496, kShort = 500,
    kTimestamp = 510, kBlob = 520, kDFloat = 530, kTime = 560, kDate = 570, kInt64 = 580,
    kBoolean = 32764,
};

bool isNumericType(int id) {
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

double parseFloat(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    double d = t.toDouble(&ok);
    if (!ok) d = QLocale::system().toDouble(t, &ok);
    if (!ok || !std::isfinite(d))
        throw PlatformError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return d;
}

QDate parseDate(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy/MM/dd", "yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d"}) {
        QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    throw PlatformError(QStringLiteral("'%1' is not a valid date").arg(text));
}

QTime parseTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"}) {
        QTime v = QTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    throw PlatformError(QStringLiteral("'%1' is not a valid time").arg(text));
}

QDateTime parseDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy/MM/dd HH:mm:ss.zzz", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm",
                          "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
        QDateTime v = QDateTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    return QDateTime(parseDate(t), QTime(0, 0));
}

qint64 roundToInt(double d) {
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw PlatformError(QStringLiteral("'%1' is not a valid integer value").arg(shortestDouble(d)));
    return qint64(std::llround(d));
}

Decimal toDecimal(const QVariant& v, int scale) {
    Decimal out;
    if (v.metaType() == QMetaType::fromType<Decimal>()) {
        out = v.value<Decimal>();
    } else if (v.metaType().id() == QMetaType::QString) {
        if (!Decimal::parse(v.toString().trimmed(), out))
            throw PlatformError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    } else if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float) {
        double p = std::pow(10.0, scale);
        out.unscaled = roundToInt(v.toDouble() * p);
        out.scale = scale;
        return out;
    } else {
        out.unscaled = valueToInt(v);
        out.scale = 0;
    }
    // Bring to the field's scale (rounding half away from zero when digits are dropped).
    while (out.scale < scale) { out.unscaled *= 10; ++out.scale; }
    while (out.scale > scale) {
        qint64 q = out.unscaled / 10, r = out.unscaled % 10;
        if (r >= 5) ++q; else if (r <= -5) --q;
        out.unscaled = q;
        --out.scale;
    }
    return out;
}

bool parseBool(const QVariant& v) {
    if (v.metaType().id() == QMetaType::Bool) return v.toBool();
    if (isNumericType(v.metaType().id())) return v.toDouble() != 0;
    const QString t = v.toString().trimmed().toUpper();
    if (t == u"TRUE" || t == u"T" || t == u"Y" || t == u"YES" || t == u"1") return true;
    if (t == u"FALSE" || t == u"F" || t == u"N" || t == u"NO" || t == u"0") return false;
    throw PlatformError(QStringLiteral("'%1' is not a valid boolean value").arg(v.toString()));
}

// The conversion shared by writes and loads; cut decides whether texts are cut to the width.
QVariant convert(const FieldDef& f, const QVariant& v, bool cut) {
    if (isNull(v)) return {};
    const int id = v.metaType().id();
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
        const QString text = id == QMetaType::QString ? v.toString() : valueToText(v);
        if (!cut) return text;
        if (text.isEmpty()) return {};
        return fitToField(f, text);
    }
    case FieldType::Integer:
        if (id == QMetaType::LongLong) return v;
        if (id == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty()) return {};
            return valueToInt(QVariant(v.toString().trimmed()));
        }
        if (id == QMetaType::Double || id == QMetaType::Float) return roundToInt(v.toDouble());
        if (v.metaType() == QMetaType::fromType<Decimal>()) return roundToInt(v.value<Decimal>().toDouble());
        if (id == QMetaType::Bool) return qint64(v.toBool() ? 1 : 0);
        return valueToInt(v);
    case FieldType::Float:
        if (id == QMetaType::Double) return v;
        if (id == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty()) return {};
            return parseFloat(v.toString());
        }
        if (v.metaType() == QMetaType::fromType<Decimal>()) return v.value<Decimal>().toDouble();
        if (isNumericType(id)) return v.toDouble();
        if (id == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
        return parseFloat(valueToText(v));
    case FieldType::Decimal:
        if (id == QMetaType::QString && v.toString().trimmed().isEmpty()) return {};
        return QVariant::fromValue(toDecimal(v, f.scale));
    case FieldType::Boolean:
        if (id == QMetaType::QString && v.toString().trimmed().isEmpty()) return {};
        return parseBool(v);
    case FieldType::Date:
        if (id == QMetaType::QDate) return v;
        if (id == QMetaType::QDateTime) return v.toDateTime().date();
        if (v.toString().trimmed().isEmpty()) return {};
        return parseDate(v.toString());
    case FieldType::Time:
        if (id == QMetaType::QTime) return v;
        if (id == QMetaType::QDateTime) return v.toDateTime().time();
        if (v.toString().trimmed().isEmpty()) return {};
        return parseTime(v.toString());
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime) return v;
        if (id == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
        if (v.toString().trimmed().isEmpty()) return {};
        return parseDateTime(v.toString());
    case FieldType::Blob:
        if (id == QMetaType::QByteArray) return v;
        if (id == QMetaType::QString) return CodePage::encode(v.toString());
        return v.toByteArray();
    }
    return v;
}

} // namespace

FieldDef fieldDefOf(const ColumnInfo& c) {
    FieldDef f;
    f.name = c.name;
    switch (c.sqlType) {
    case kVarying:
    case kText:
        f.type = FieldType::String;
        f.size = c.length;
        break;
    case kShort:
    case kLong:
    case kInt64:
        if (c.scale < 0) {
            f.type = FieldType::Decimal;
            f.scale = -c.scale;
        } else {
            f.type = FieldType::Integer;
        }
        break;
    case kFloat:
    case kDouble:
    case kDFloat:
        f.type = FieldType::Float;
        break;
    case kDate: f.type = FieldType::Date; break;
    case kTime: f.type = FieldType::Time; break;
    case kTimestamp: f.type = FieldType::DateTime; break;
    case kBoolean: f.type = FieldType::Boolean; break;
    case kBlob: f.type = c.subType == 1 ? FieldType::Memo : FieldType::Blob; break;
    default: f.type = FieldType::String; break;
    }
    return f;
}

QVariant toFieldValue(const FieldDef& field, const QVariant& v) { return convert(field, v, true); }

QString fitToField(const FieldDef& f, const QString& text) {
    if (f.size > 0 && text.size() * 2 > f.size) return CodePage::cut(text, f.size);
    CodePage::byteLength(text);   // refuses what code page 950 cannot hold
    return text;
}

QVariant loadedFieldValue(const FieldDef& field, const QVariant& v) {
    if (isNull(v)) return {};
    // Fast path: the SQL layer already delivers the field's own type.
    const int id = v.metaType().id();
    switch (field.type) {
    case FieldType::String: case FieldType::Memo: if (id == QMetaType::QString) return v; break;
    case FieldType::Integer: if (id == QMetaType::LongLong) return v; break;
    case FieldType::Float: if (id == QMetaType::Double) return v; break;
    default: break;
    }
    return convert(field, v, false);
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb) return na == nb;
    const int ia = a.metaType().id(), ib = b.metaType().id();
    if (ia == ib) {
        if (ia == QMetaType::QString) return a.toString() == b.toString();
        if (ia == QMetaType::Double) return a.toDouble() == b.toDouble();
        if (ia == QMetaType::LongLong) return a.toLongLong() == b.toLongLong();
        if (a.metaType() == QMetaType::fromType<Decimal>()) return a.value<Decimal>() == b.value<Decimal>();
        return a == b;
    }
    if (isNumericType(ia) && isNumericType(ib)) return a.toDouble() == b.toDouble();
    return false;
}

} // namespace plat
