#pragma once
// Values above the SQL layer are QVariant:
//   null        QVariant() (invalid)
//   text        QString
//   integers    qint64 (SMALLINT, INTEGER, BIGINT)
//   floats      double (FLOAT, DOUBLE PRECISION)
//   fixed-point plat::Decimal (NUMERIC / DECIMAL with a scale), kept exact
//   date        QDate, time QTime, timestamp QDateTime (local, no zone)
//   binary      QByteArray (BLOB sub_type 0)
// Every reading of one as text, whole number, float, fixed point or flag is written here.
#include "FieldType.h"

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

namespace plat {

class PlatformError;

struct Decimal {
    qint64 unscaled = 0;  // value * 10^scale
    int scale = 0;        // digits after the point, >= 0
    // Typed: what a user or a program hands over; blanks around it, any digits that fit.
    // Packet: as a record-set file holds it; no blanks, at most 18 digits.
    enum class Syntax { Typed, Packet };
    QString toString() const;           // "12.50", "-0.05"
    double toDouble() const;
    static bool parse(QStringView text, Decimal& out, Syntax syntax = Syntax::Typed);  // "12.5" -> {125,1}
    bool operator==(const Decimal& o) const;  // numeric equality across scales
    // At another scale, dropped digits rounding half away from zero in one step; nullopt when
    // the value at that scale is beyond a qint64.
    std::optional<Decimal> rescaled(int to) const;
};

inline bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// What a value holds, whatever QVariant type carries it. Integer covers every C++ integer
// type (char included); Float both float and double; Text is QString alone.
enum class ValueKind { Null, Text, Bytes, Bool, Integer, Float, Decimal, Date, Time, DateTime, Other };
ValueKind kindOf(const QVariant& v);

// True when v is null or already of the type the record set keeps a field of this type in
// (QString, qint64, double); such a value needs no conversion.
inline bool holdsFieldType(FieldType type, const QVariant& v) {
    if (!v.isValid()) return true;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo: return v.typeId() == QMetaType::QString;
    case FieldType::Integer: return v.typeId() == QMetaType::LongLong;
    case FieldType::Float: return v.typeId() == QMetaType::Double;
    default: return false;
    }
}

// Text form used by "read as text": null reads as the empty text; doubles in their
// shortest round-trip decimal form (12.5, 0, 1e+20); dates yyyy/MM/dd, times hh:mm:ss,
// timestamps yyyy/MM/dd hh:mm:ss.
QString valueToText(const QVariant& v);

// A date, time or timestamp typed or read as text: the forms valueToText prints, and also
// with dashes, one-digit months, days and hours, milliseconds, without seconds; a timestamp
// may be a date alone (midnight). Blanks around the text are dropped. Throws
// PlatformError("'<text>' is not a valid date") or "... valid time".
QDate textToDate(const QString& text);
QTime textToTime(const QString& text);
QDateTime textToDateTime(const QString& text);

// How a value reads as a whole number. Null reads 0 under both.
enum class WholeRule {
    // Fractions round half away from zero, a flag reads 0 or 1, a text is a sign and digits
    // after leading blanks. A float that is not finite or beyond qint64 is refused.
    Rounded,
    // Only what is whole already: a fraction, a flag, a float beyond qint64 is refused; a
    // text is trimmed and an empty one reads 0.
    Exact,
};
// nullopt when v does not read as a whole number under the rule.
std::optional<qint64> wholeNumber(const QVariant& v, WholeRule rule);
// PlatformError("'<text>' is not a valid integer value").
PlatformError notAWholeNumber(const QVariant& v);
// wholeNumber, or throws notAWholeNumber.
qint64 valueToInt(const QVariant& v, WholeRule rule = WholeRule::Rounded);
// Null reads 0; numbers and fixed point as they are, a flag 0 or 1; a text in the C locale or
// the user's, finite only. nullopt when v does not read so.
std::optional<double> floatNumber(const QVariant& v);
// floatNumber, or throws PlatformError("'<text>' is not a valid floating point value").
double valueToFloat(const QVariant& v);
// v at the given scale, rounding half away from zero when digits are dropped; floats are
// scaled first, other values read as whole numbers. Throws PlatformError.
Decimal valueToDecimal(const QVariant& v, int scale);
// A number is true when not zero; texts TRUE/T/Y/YES/1 and FALSE/F/N/NO/0 in any case.
// Throws PlatformError("'<text>' is not a valid boolean value").
bool valueToBool(const QVariant& v);

// 10 to the power n, n >= 0 and small enough for a qint64 (scales of fixed-point values).
qint64 pow10i(int n);

// The shortest digits that read back as d, in one of two notations. Display: plain digits
// unless the exponent is below -5 or 15 and above, "NAN", "INF". Packet: the shorter of the
// plain and the exponent notation (100000 is "1e+05"), "nan", "inf": what record-set
// files and their dumps have always held.
enum class DoubleNotation { Display, Packet };
QString shortestDouble(double d, DoubleNotation notation = DoubleNotation::Display);

} // namespace plat

Q_DECLARE_METATYPE(plat::Decimal)
