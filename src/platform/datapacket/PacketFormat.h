#pragma once
// What the reader and the writers of the record-set file share: the layout's constants and
// the text forms of its values. Internal to platform/datapacket.
#include "DataPacket.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QTime>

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

// The XML encoding's text forms: a date yyyymmdd, a time hh:nn:ss and three digits of
// milliseconds (a point before them is read too); a timestamp joins the two with a T and
// leaves the time out at midnight.
bool parseDateText(QStringView text, QDate& out);
bool parseTimeText(QStringView text, QTime& out);
bool parseDateTimeText(QStringView text, QDateTime& out);
QString dateText(const QDate& d);
QString timeText(const QTime& t);
QString dateTimeText(const QDateTime& dt);

// Bytes of the code page, with an error naming the file where iconv has no such code page
// (a setting, or the file's own declaration, may name one).
QString decodeText(const QByteArray& bytes, int codePage, const QString& source);

// Every column has a name, and no two names are equal ignoring case.
inline void checkNames(const QVector<PacketField>& fields, const QString& source) {
    QSet<QString> seen;
    seen.reserve(fields.size());
    for (const PacketField& f : fields) {
        if (f.name.isEmpty()) fail(source, QStringLiteral("a column has no name"));
        const QString key = f.name.toCaseFolded();
        if (seen.contains(key)) fail(source, QStringLiteral("the column name %1 occurs twice").arg(f.name));
        seen.insert(key);
    }
}

} // namespace plat::packet
