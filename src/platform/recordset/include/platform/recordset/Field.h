#pragma once
#include "platform/core/FieldType.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace plat {

struct FieldDef {
    QString name;            // column name, compared case-insensitively
    FieldType type = FieldType::String;
    int size = 0;            // String: width in code page 950 bytes (0 = unlimited)
    QString displayLabel;    // caption; empty -> name
    bool required = false;
    bool readOnly = false;
    int scale = 0;           // Decimal
    QString label() const { return displayLabel.isEmpty() ? name : displayLabel; }
};

using FieldDefs = QVector<FieldDef>;

struct ColumnInfo;

// The field a result column gives (type from the SQL type, String width in bytes).
FieldDef fieldDefOf(const ColumnInfo& column);
// v converted to the field's type for a write: an empty text is null, texts are cut to the
// width on a character boundary. Throws PlatformError when v does not read as the type.
QVariant toFieldValue(const FieldDef& field, const QVariant& v);
// A text as a write into the field leaves it: cut to the width on a character boundary
// (an empty text stays empty). For texts bound into statements outside a record set, so
// that they follow the record set's rule. Throws what code page 950 cannot hold.
QString fitToField(const FieldDef& field, const QString& text);
// v converted to the field's type without cutting (rows as read).
QVariant loadedFieldValue(const FieldDef& field, const QVariant& v);
// Equal as values of a record: null equals only null, numbers compare by value.
bool sameValue(const QVariant& a, const QVariant& b);

} // namespace plat
