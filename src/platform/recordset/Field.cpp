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

// The conversion shared by writes and loads; cut decides whether texts are cut to the width.
QVariant convert(const FieldDef& f, const QVariant& v, bool cut) {
    if (isNull(v)) return {};
    const ValueKind k = kindOf(v);
    const bool text = k == ValueKind::Text;
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
        const QString t = text ? v.toString() : valueToText(v);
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
        if (v.toString().trimmed().isEmpty()) return {};
        return textToDate(v.toString());
    case FieldType::Time:
        if (k == ValueKind::Time) return v;
        if (k == ValueKind::DateTime) return v.toDateTime().time();
        if (v.toString().trimmed().isEmpty()) return {};
        return textToTime(v.toString());
    case FieldType::DateTime:
        if (k == ValueKind::DateTime) return v;
        if (k == ValueKind::Date) return QDateTime(v.toDate(), QTime(0, 0));
        if (v.toString().trimmed().isEmpty()) return {};
        return textToDateTime(v.toString());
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
    f.type = c.type;
    if (f.type == FieldType::String) f.size = c.length;
    if (f.type == FieldType::Decimal) f.scale = -c.scale;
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
    if (holdsFieldType(field.type, v)) return v;
    return convert(field, v, false);
}

bool sameValue(const QVariant& a, const QVariant& b) {
    const bool na = isNull(a), nb = isNull(b);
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
    return false;
}

} // namespace plat
