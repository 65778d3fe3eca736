#pragma once
// What the reader and the writers of the record-set file share: the layout's constants and
// the text forms of its values. Internal to platform/datapacket.
#include "DataPacket.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QLocale>
#include <QSet>
#include <QString>

namespace plat::packet {

inline constexpr unsigned char kMagic[4] = {0x96, 0x19, 0xE0, 0xBD};
inline constexpr int kHeaderSize = 24;
// Day 1 of the binary date is 0001-01-01 (proleptic Gregorian).
inline constexpr qint64 kJulianOfDayZero = 1721425;
inline constexpr qint64 kMsPerDay = 86400000;
inline constexpr qint64 kLastDay = 3652059;  // 9999-12-31

// Type word bits and base types.
inline constexpr int kVarying = 0x40;
inline constexpr int kArray = 0x80;
inline constexpr int kComposite = 0x100;
inline constexpr int kNested = 0x400;
enum Base { TInt = 1, TUInt = 2, TBool = 3, TDouble = 4, TBcd = 5, TDate = 6, TTime = 7,
            TStamp = 8, TString = 9, TWide = 10, TBlob = 11 };

// Record status bits and field status values.
inline constexpr int kOriginal = 0x01;
inline constexpr int kDeleted = 0x02;
inline constexpr int kHidden = 0x20;
enum FieldState : quint8 { FsValue = 0, FsNull = 1, FsUnchanged = 2, FsInvalid = 3 };

[[noreturn]] inline void fail(const QString& source, const QString& what) {
    throw PlatformError(QStringLiteral("%1: %2").arg(source, what));
}

inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline QDate dateFromDay(qint64 day) { return QDate::fromJulianDay(day + kJulianOfDayZero); }
inline qint64 dayFromDate(const QDate& d) { return d.toJulianDay() - kJulianOfDayZero; }

inline QString shortest(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

// ---- fixed-point text, kept exact ----

inline bool parseDecimal(QStringView text, Decimal& out) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    quint64 unscaled = 0;
    int scale = 0, digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) { point = true; continue; }
        if (c < u'0' || c > u'9') return false;
        if (++digits > 18) return false;
        unscaled = unscaled * 10 + (c.unicode() - u'0');
        if (point) ++scale;
    }
    if (digits == 0) return false;
    out.unscaled = negative ? -qint64(unscaled) : qint64(unscaled);
    out.scale = scale;
    return true;
}

inline QString decimalText(const Decimal& d) {
    if (d.scale <= 0 || d.scale > 18) return QString::number(d.unscaled);
    const bool negative = d.unscaled < 0;
    const quint64 mag = negative ? quint64(0) - quint64(d.unscaled) : quint64(d.unscaled);
    QString digits = QString::number(mag).rightJustified(d.scale + 1, u'0');
    digits.insert(digits.size() - d.scale, u'.');
    return negative ? u'-' + digits : digits;
}

// Every column has a name, and no two names are equal ignoring case.
inline void checkNames(const QVector<PacketField>& fields, const QString& source) {
    QSet<QString> seen;
    for (const PacketField& f : fields) {
        if (f.name.isEmpty()) fail(source, QStringLiteral("a column has no name"));
        const QString key = f.name.toCaseFolded();
        if (seen.contains(key)) fail(source, QStringLiteral("the column name %1 occurs twice").arg(f.name));
        seen.insert(key);
    }
}

} // namespace plat::packet
