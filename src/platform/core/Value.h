#pragma once
// Values above the SQL layer are QVariant:
//   null        QVariant() (invalid)
//   text        QString
//   integers    qint64 (SMALLINT, INTEGER, BIGINT)
//   floats      double (FLOAT, DOUBLE PRECISION)
//   fixed-point plat::Decimal (NUMERIC / DECIMAL with a scale), kept exact
//   date        QDate, time QTime, timestamp QDateTime (local, no zone)
//   binary      QByteArray (BLOB sub_type 0)
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace plat {

struct Decimal {
    qint64 unscaled = 0;  // value * 10^scale
    int scale = 0;        // digits after the point, >= 0
    QString toString() const;           // "12.50", "-0.05"
    double toDouble() const;
    static bool parse(const QString& text, Decimal& out);  // "12.5" -> {125,1}
    bool operator==(const Decimal& o) const;  // numeric equality across scales
};

inline bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Text form used by "read as text": null reads as the empty text; doubles in their
// shortest round-trip decimal form (12.5, 0, 1e+20); dates yyyy/MM/dd.
QString valueToText(const QVariant& v);
// "read as whole number": null -> 0; a text that does not read as a whole number throws
// PlatformError("'<text>' is not a valid integer value").
qint64 valueToInt(const QVariant& v);
// 10 to the power n, n >= 0 and small enough for a qint64 (scales of fixed-point values).
qint64 pow10i(int n);
// shortest round-trip decimal text of a double ("0", "12.5").
QString shortestDouble(double d);

} // namespace plat

Q_DECLARE_METATYPE(plat::Decimal)
