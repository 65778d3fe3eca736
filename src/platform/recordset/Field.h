#pragma once
#include <QString>
#include <QVariant>
#include <QVector>

namespace plat {

enum class FieldType { String, Integer, Float, Decimal, Boolean, Date, Time, DateTime, Blob, Memo };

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

} // namespace plat
