/*
 * Turns database columns into field definitions and brings values into the type each field stores.
 * Writes and loads share one conversion and differ in the treatment of text: a write cuts it to
 * the field's width and stores empty text as null, a load keeps it whole. Text that cannot be read
 * as a date or time throws, so a caller should convert before it changes anything. The comparison
 * of values at the end decides what counts as a change when an edit is posted or applied. Nothing
 * here keeps state between calls.
 */
#include "Field.h"

#include "platform/core/CodePage.h"
#include "platform/sql/Connection.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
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

// The whole trimmed text must fit one of the formats and name a real day: 2024/3/5 passes,
// 2024/02/30 throws. Blank text throws as well, so convert handles it beforehand.
QDate parseDate(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy/MM/dd", "yyyy-MM-dd", "yyyy/M/d", "yyyy-M-d"}) {
        QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    throw PlatformError(QStringLiteral("「%1」不是日期, 這個欄位沒有變更. 請依 yyyy/mm/dd 輸入日期.").arg(text),
                        QStringLiteral("'%1' is not a valid date").arg(text));
}

QTime parseTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"}) {
        QTime v = QTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    throw PlatformError(QStringLiteral("「%1」不是時間, 這個欄位沒有變更. 請依 hh:mm:ss 輸入時間.").arg(text),
                        QStringLiteral("'%1' is not a valid time").arg(text));
}

QDateTime parseDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* f : {"yyyy/MM/dd HH:mm:ss.zzz", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm",
                          "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
        QDateTime v = QDateTime::fromString(t, QString::fromLatin1(f));
        if (v.isValid()) return v;
    }
    // A date without a time means midnight. Text that fits no format at all therefore ends in
    // parseDate's error, which speaks of a date.
    return QDateTime(parseDate(t), QTime(0, 0));
}

// The conversion shared by writes and loads; cut decides whether texts are cut to the width.
QVariant convert(const FieldDef& f, const QVariant& v, bool cut) {
    if (isNull(v)) return {};
    const ValueKind k = kindOf(v);
    const bool text = k == ValueKind::Text;
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
        const QString t = text ? v.toString() : valueToText(v);
        // A load stops here, with empty text still empty and long text uncut; a write goes on to
        // turn empty text into null and fit the rest to the width.
        if (!cut) return t;
        if (t.isEmpty()) return {};
        return fitToField(f, t);
    }
    case FieldType::Integer:
        if (holdsFieldType(f.type, v)) return v;
        if (text) {
            if (v.toString().trimmed().isEmpty()) return {};
            return valueToInt(QVariant(v.toString().trimmed()));
        }
        return valueToInt(v);
    case FieldType::Float:
        if (text && v.toString().trimmed().isEmpty()) return {};
        return valueToFloat(v);
    case FieldType::Decimal:
        if (text && v.toString().trimmed().isEmpty()) return {};
        return QVariant::fromValue(valueToDecimal(v, f.scale));
    case FieldType::Boolean:
        if (text && v.toString().trimmed().isEmpty()) return {};
        return valueToBool(v);
    case FieldType::Date:
        if (k == ValueKind::Date) return v;
        if (k == ValueKind::DateTime) return v.toDateTime().date();
        // Any other kind of value is read through its text. Blank text clears the field instead of
        // raising the parse error.
        if (v.toString().trimmed().isEmpty()) return {};
        return parseDate(v.toString());
    case FieldType::Time:
        if (k == ValueKind::Time) return v;
        if (k == ValueKind::DateTime) return v.toDateTime().time();
        if (v.toString().trimmed().isEmpty()) return {};
        return parseTime(v.toString());
    case FieldType::DateTime:
        if (k == ValueKind::DateTime) return v;
        if (k == ValueKind::Date) return QDateTime(v.toDate(), QTime(0, 0));
        if (v.toString().trimmed().isEmpty()) return {};
        return parseDateTime(v.toString());
    case FieldType::Blob:
        if (k == ValueKind::Bytes) return v;
        if (text) return CodePage::encode(v.toString());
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
        // Firebird keeps exact decimals as scaled integers with a negative scale: a scale of -2
        // gives a Decimal field with two places.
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
    // Subtype 1 is Firebird's text blob; the others hold plain bytes.
    case kBlob: f.type = c.subType == 1 ? FieldType::Memo : FieldType::Blob; break;
    // An unlisted type becomes a String of size 0, so its text is not cut.
    default: f.type = FieldType::String; break;
    }
    return f;
}

QVariant toFieldValue(const FieldDef& field, const QVariant& v) { return convert(field, v, true); }

QString fitToField(const FieldDef& f, const QString& text) {
    // A UTF-16 unit takes at most two bytes in code page 950, so a text of up to half the width
    // fits without measuring. For a width of 10, five characters skip the cut; six go through it,
    // since they may need 12 bytes.
    if (f.size > 0 && text.size() * 2 > f.size) return CodePage::cut(text, f.size);
    CodePage::byteLength(text);   // refuses what code page 950 cannot hold
    return text;
}

// Text is not cut to the width here, because an update finds its row by comparing the old values
// with the database.
QVariant loadedFieldValue(const FieldDef& field, const QVariant& v) {
    if (isNull(v)) return {};
    // Fast path: the SQL layer already delivers the field's own type.
    if (holdsFieldType(field.type, v)) return v;
    return convert(field, v, false);
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool na = isNull(a), nb = isNull(b);
    // Null equals null and nothing else.
    if (na || nb) return na == nb;
    const int ia = a.typeId(), ib = b.typeId();
    if (ia == ib) {
        // Read in place: a post and an apply compare every field of the row.
        if (ia == QMetaType::QString) return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
        if (ia == QMetaType::Double) return *static_cast<const double*>(a.constData()) == *static_cast<const double*>(b.constData());
        if (ia == QMetaType::LongLong) return *static_cast<const qint64*>(a.constData()) == *static_cast<const qint64*>(b.constData());
        if (kindOf(a) == ValueKind::Decimal) return a.value<Decimal>() == b.value<Decimal>();
        return a == b;
    }
    // Across types only integers and floats compare, by value.
    auto number = [](const QVariant& x) { const ValueKind k = kindOf(x); return k == ValueKind::Integer || k == ValueKind::Float; };
    if (number(a) && number(b)) return a.toDouble() == b.toDouble();
    // Text "3" and the integer 3 therefore differ, while the integer 3 and the float 3.0 are
    // equal. Values should be in the field's type before they are compared, or an unchanged field
    // looks changed.
    return false;
}

} // namespace plat
