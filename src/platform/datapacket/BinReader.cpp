/*
 * Decodes the binary form of a record-set file in one forward pass: header, field descriptors,
 * data-set properties, then the records. read() drives it, property() takes in one named property,
 * and value() turns one stored cell into the QVariant for its column. The descriptors fill
 * packet_.fields and, at the same index, a Column with the stored type and size that value() needs
 * later. Finished rows go to CurrentRows, which decides what stays and lends the predecessor's row
 * for unchanged fields. The steps share pos_, so the order of reads is the file's layout: dropping
 * or swapping one shifts what follows.
 */
#include "BinReader.h"

#include "CurrentRows.h"

#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>

namespace plat::packet {

// Reads one property whole, known or not, so that pos_ ends at the next one. The size field means
// three things: bytes per element for an array, the width of the length prefix for a varying
// value, the byte count of the value otherwise.
BinReader::Property BinReader::property() {
    Property p;
    p.offset = pos_;
    const int nameLength = int(u(1, "property name length"));
    p.name = bytes(nameLength, "property name");
    const QString saved = context_;
    // Errors raised further down name this property through where(); the caller's context is put
    // back before the return.
    context_ += QStringLiteral(" property ") + QString::fromLatin1(p.name);
    p.size = int(u(2, ""));
    p.type = int(u(2, ""));
    // The array flag is tested first, so a type with both flags set is read as an array.
    if (p.type & kArray) {
        p.count = qint64(u(4, ""));
        need(p.count * p.size, "");
        p.value = bytes(p.count * p.size, "");
    } else if (p.type & kVarying) {
        if (p.size != 1 && p.size != 2 && p.size != 4)
            error(QStringLiteral("%1 has a length prefix of %2 bytes at offset %3").arg(where("")).arg(p.size).arg(p.offset));
        const qint64 length = qint64(u(p.size, ""));
        p.value = bytes(length, "");
    } else {
        p.value = bytes(p.size, "");
    }
    context_ = saved;
    return p;
}

// Puts the value together low byte first, so the bytes 2C 01 give 300. An unsigned value of eight
// bytes beyond a qint64 comes out negative, which the callers' checks for less than 0 refuse.
qint64 BinReader::propertyInt(const Property& p, bool& ok) {
    const int base = p.type & 0x3F;
    const qsizetype w = p.value.size();
    ok = (base == TInt || base == TUInt) && !(p.type & (kArray | kVarying)) && (w == 1 || w == 2 || w == 4 || w == 8);
    if (!ok) return 0;
    quint64 v = 0;
    for (qsizetype i = 0; i < w; ++i) v |= quint64(quint8(p.value[i])) << (8 * i);
    return base == TInt ? signExtend(v, int(w)) : qint64(v);
}

// Counts and sizes from the file are checked against the bytes left before room is made for them,
// so a damaged header ends in an error rather than a huge allocation.
DataPacket BinReader::read() {
    if (size_ < kHeaderSize) error(QStringLiteral("the file is truncated: %1 bytes, the header alone has 24").arg(size_));
    if (std::memcmp(data_, kMagic, 4) != 0) error(QStringLiteral("not a record-set file (wrong magic number)"));
    pos_ = 4;
    const quint64 version = u(4, "the version");
    if (version < 1 || version > 4) error(QStringLiteral("unsupported version %1 at offset 4").arg(version));
    const quint64 headerSize = u(4, "the header size");
    if (headerSize < kHeaderSize || headerSize > quint64(size_))
        error(QStringLiteral("the header size %1 at offset 8 does not fit the file of %2 bytes").arg(headerSize).arg(size_));
    const int fieldCount = int(u(2, "the field count"));
    const qint64 recordCount = qint64(u(4, "the record count"));
    u(4, "the flags");
    u(2, "the offset of the first record");  // the position after the metadata decides
    // Jumps by the stated header size, so whatever a header holds beyond its 24 known bytes is
    // skipped.
    pos_ = qint64(headerSize);

    // Each descriptor takes at least 9 bytes and the data-set property count 2: refuse a count
    // the file cannot hold before making room for it.
    if (qint64(fieldCount) * 9 + 2 > size_ - pos_)
        error(QStringLiteral("the header counts %1 fields, more than the %2 bytes after offset %3 can hold")
                  .arg(fieldCount).arg(size_ - pos_).arg(pos_));
    // Runs parallel to packet_.fields: entry f of both describes column f, so both must be
    // appended together.
    QVector<Column> columns;
    columns.reserve(fieldCount);
    packet_.fields.reserve(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
        const qint64 start = pos_;
        context_ = QStringLiteral("field descriptor %1").arg(i + 1);
        const int nameLength = int(u(1, "name length"));
        PacketField f;
        f.name = decodeText(bytes(nameLength, "name"), codePage_, source_);
        // From here errors name the column, or its number counted from 1 when the name is empty.
        // The copy in col serves the messages below.
        context_ = QStringLiteral("column %1").arg(f.name.isEmpty() ? QString::number(i + 1) : f.name);
        const QString col = context_;
        const int size = int(u(2, "size"));
        const int type = int(u(2, "type"));
        const int attributes = int(u(2, "attributes"));
        const int propertyCount = int(u(2, "property count"));
        f.byteSize = size;
        f.readOnly = attributes & 0x2;
        f.required = attributes & 0x4;
        for (int k = 0; k < propertyCount; ++k) {
            // A property of another name is still read, since its bytes must be passed to reach
            // the next one.
            const Property p = property();
            bool ok = false;
            if (p.name == "WIDTH") {
                const qint64 w = propertyInt(p, ok);
                if (!ok || w < 0 || w > std::numeric_limits<int>::max())
                    error(QStringLiteral("%1: the WIDTH property at offset %2 is no width").arg(col).arg(p.offset));
                f.width = int(w);
            } else if (p.name == "DECIMALS") {
                const qint64 d = propertyInt(p, ok);
                // 10 to the power 18 is the largest power of ten a qint64 holds.
                if (!ok || d < 0 || d > 18)
                    error(QStringLiteral("%1: the DECIMALS property at offset %2 is no count").arg(col).arg(p.offset));
                f.decimals = int(d);
            } else if (p.name == "SUBTYPE") {
                // Trailing zero bytes would make the comparison with "Text" below fail, and a memo
                // would become a blob.
                QByteArray text = p.value;
                while (text.endsWith('\0')) text.chop(1);
                f.subtype = QString::fromLatin1(text);
            }
        }
        if (type & (kComposite | kNested))
            error(QStringLiteral("%1 at offset %2 is a composite or nested-table field, which is not supported")
                      .arg(col).arg(start));
        const int base = type & 0x3F;
        const bool varyingBase = base == TString || base == TWide || base == TBlob;
        // The varying flag is accepted with text and blob types alone, and is not required there:
        // value() reads a length prefix for them either way.
        if ((type & ~0x7F) != 0 || (type & kArray) || (!varyingBase && (type & kVarying)) || base < TInt || base > TBlob)
            error(QStringLiteral("unsupported field type %1 in column %2").arg(type).arg(f.name));
        // Does not return, since error() does not; the checks below rely on that to keep a bad
        // size out of the columns.
        auto badSize = [&](const char* kind) {
            error(QStringLiteral("%1 at offset %2: %3 of %4 bytes is not supported")
                      .arg(col).arg(start).arg(QLatin1String(kind)).arg(size));
        };
        switch (base) {
        case TInt:
        case TUInt:
            if (size != 1 && size != 2 && size != 4 && size != 8) badSize("an integer");
            f.type = FieldType::Integer;
            f.unsignedInt = base == TUInt;
            break;
        case TBool:
            if (size != 1 && size != 2 && size != 4) badSize("a boolean");
            f.type = FieldType::Boolean;
            break;
        case TDouble:
            if (size != 8) badSize("a float");
            f.type = FieldType::Float;
            break;
        case TBcd:
            error(QStringLiteral("column %1 is a BCD field, whose layout is not supported").arg(f.name));
        case TDate:
            if (size != 4) badSize("a date");
            f.type = FieldType::Date;
            break;
        case TTime:
            if (size != 4) badSize("a time");
            f.type = FieldType::Time;
            break;
        case TStamp:
            if (size != 8) badSize("a timestamp");
            f.type = FieldType::DateTime;
            break;
        case TString:
        case TWide:
        case TBlob:
            // For these types the size is the width of the length prefix before each value, not a
            // limit on the text.
            if (size != 1 && size != 2 && size != 4) badSize("a length prefix");
            // The subtype decides how value() hands the bytes out: decoded text for a memo, raw
            // bytes for a blob.
            f.type = base == TBlob ? (f.subtype.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0
                                          ? FieldType::Memo : FieldType::Blob)
                                   : FieldType::String;
            f.wide = base == TWide;
            break;
        }
        packet_.fields.append(f);
        columns.append({base, size});
    }
    checkNames(packet_.fields, source_);

    QVector<quint32> changeLog;
    context_ = QStringLiteral("the data-set properties");
    const int datasetProperties = int(u(2, "count"));
    context_ = QStringLiteral("data-set");
    for (int k = 0; k < datasetProperties; ++k) {
        const Property p = property();
        if (p.name != "CHANGE_LOG") continue;
        const int base = p.type & 0x3F;
        // Elements wider than four bytes are refused because the log is kept as quint32.
        if (!(p.type & kArray) || (base != TInt && base != TUInt) || (p.size != 1 && p.size != 2 && p.size != 4))
            error(QStringLiteral("the CHANGE_LOG property at offset %1 is not an array of integers").arg(p.offset));
        // Charged before the room is reserved, so that the budget has its say first.
        budget_.take(p.count * qint64(sizeof(quint32)));
        changeLog.reserve(qsizetype(p.count));
        for (qint64 e = 0; e < p.count; ++e) {
            quint32 v = 0;
            for (int b = 0; b < p.size; ++b) v |= quint32(quint8(p.value[qsizetype(e * p.size + b)])) << (8 * b);
            changeLog.append(v);
        }
    }

    // Two status bits per field, four fields to a byte, rounded up: 5 fields take (5 + 3) / 4 = 2
    // bytes.
    const int statusBytes = (fieldCount + 3) / 4;
    // Every record takes at least its status bytes: refuse a count the file cannot hold.
    if (recordCount > (size_ - pos_) / (1 + statusBytes))
        error(QStringLiteral("the header counts %1 records, more than the %2 bytes after offset %3 can hold")
                  .arg(recordCount).arg(size_ - pos_).arg(pos_));
    CurrentRows current(changeLog, recordCount, source_, budget_);
    // Records count from 1, as the change log numbers them; record_ at 0 tells where() that no
    // record is being read.
    for (qint64 r = 1; r <= recordCount; ++r) {
        record_ = r;
        field_ = -1;
        const int status = int(u(1, "status"));
        const qint64 statusAt = pos_;
        need(statusBytes, "field status");
        pos_ += statusBytes;
        const unsigned char* state = data_ + statusAt;
        // Field 5 sits in byte 1, in the bits 2 and 3: 5 / 4 = 1 and (5 % 4) * 2 = 2.
        auto stateOf = [&](int f) { return (state[f / 4] >> ((f % 4) * 2)) & 3; };
        for (int f = 0; f < fieldCount; f += 4) {
            // Tests four pairs at once: a low bit survives just where both bits of its pair are
            // set. 0x0C & 0x06 & 0x55 leaves 0x04, so the second field of the four is the bad one.
            if ((state[f / 4] & (state[f / 4] >> 1) & 0x55) == 0) continue;  // no pair 11 in the byte
            // Stops at fieldCount, so the unused pairs of the last byte are not judged.
            for (int g = f; g < std::min(f + 4, fieldCount); ++g)
                if (stateOf(g) == FsInvalid)
                    error(QStringLiteral("record %1 at offset %2: column %3 has the status invalid")
                              .arg(r).arg(statusAt).arg(packet_.fields[g].name));
        }
        // An unchanged field takes the predecessor's value, which was resolved the same way.
        const PacketRow* before = current.predecessorRow(r);
        // Moves forward only, in step with f, so both rows are gone through once. This needs the
        // predecessor's cells to rise by column.
        qsizetype inBefore = 0;
        PacketRow row;
        row.setWidth(fieldCount);
        for (int f = 0; f < fieldCount; ++f) {
            if (f % 4 == 0 && state[f / 4] == 0x55) {  // four nulls
                // The loop adds the fourth step. A null gets no cell in the row, and neither does
                // an unchanged field without a predecessor or whose predecessor has no cell there.
                f += 3;
                continue;
            }
            const int st = stateOf(f);
            if (st == FsValue) {
                field_ = f;
                row.append(f, value(packet_.fields[f], columns[f]));
            } else if (st == FsUnchanged && before) {
                while (inBefore < before->cellCount() && before->columnAt(inBefore) < f) ++inBefore;
                if (inBefore < before->cellCount() && before->columnAt(inBefore) == f) row.appendCellOf(*before, inBefore);
            }
        }
        field_ = -1;
        // The row is charged before it is handed over, because add() gives the charge back when it
        // drops the row.
        budget_.take(row.heldBytes());
        current.add(r, status, std::move(row));
    }
    record_ = 0;
    // Leftover bytes mean that the counts and the content disagree, so the file is refused instead
    // of being taken in part.
    if (pos_ != size_)
        error(QStringLiteral("%1 bytes after the last record at offset %2").arg(size_ - pos_).arg(pos_));
    packet_.rows = current.take();
    return std::move(packet_);
}

// Reads one cell at pos_ in the stored type c.base and checks its range before a Qt type is made
// from it. The offset is kept first, so that errors point at the start of the value and not behind
// it.
QVariant BinReader::value(const PacketField& f, const Column& c) {
    const qint64 at = pos_;
    auto bad = [&](const QString& why) { error(QStringLiteral("%1 at offset %2: %3").arg(where("")).arg(at).arg(why)); };
    switch (c.base) {
    case TInt:
        return QVariant(signExtend(u(c.size, ""), c.size));
    case TUInt: {
        const quint64 v = u(c.size, "");
        // Integers are held as qint64 above this layer, so a larger unsigned value would turn
        // negative.
        if (v > quint64(std::numeric_limits<qint64>::max())) bad(QStringLiteral("the value %1 is too large").arg(v));
        return QVariant(qint64(v));
    }
    case TBool:
        // Any value but zero reads as true.
        return QVariant(u(c.size, "") != 0);
    case TDouble:
        return QVariant(f64(""));
    case TDate: {
        const qint64 day = signExtend(u(4, ""), 4);
        if (day < 1 || day > kLastDay) bad(QStringLiteral("the day number %1 is out of range").arg(day));
        return QVariant(dateFromDay(day));
    }
    case TTime: {
        const qint64 ms = signExtend(u(4, ""), 4);
        if (ms < 0 || ms >= kMsPerDay) bad(QStringLiteral("%1 milliseconds is no time of day").arg(ms));
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    case TStamp: {
        const double v = f64("");
        // The timestamp is a count of milliseconds in a double whose whole days are the day
        // number, so the lower bound is the start of day 1. NaN and infinity must go before the
        // conversion to integers.
        if (!std::isfinite(v) || v < double(kMsPerDay) || v >= double(kLastDay + 1) * kMsPerDay)
            bad(QStringLiteral("the timestamp %1 is out of range").arg(shortestDouble(v, DoubleNotation::Packet)));
        qint64 day = qint64(std::floor(v / kMsPerDay));
        qint64 ms = std::llround(v - double(day) * kMsPerDay);
        // Rounding can reach a full day: 172799999.7 is day 1 with 86399999.7 ms, which rounds to
        // 86400000 and becomes day 2 with 0 ms.
        if (ms >= kMsPerDay) { ++day; ms -= kMsPerDay; }
        // The carry above may have stepped past the last day, which the first check could not see.
        if (day > kLastDay) bad(QStringLiteral("the timestamp %1 is out of range").arg(shortestDouble(v, DoubleNotation::Packet)));
        return QVariant(QDateTime(dateFromDay(day), QTime::fromMSecsSinceStartOfDay(int(ms))));
    }
    case TString:
    case TWide:
    case TBlob: {
        const qint64 length = qint64(u(c.size, "length"));
        // Checked here rather than through need(), so that the message gives the stated length and
        // where the value starts.
        if (length > size_ - pos_)
            error(QStringLiteral("the file is truncated: %1 has a length of %2 bytes at offset %3, only %4 remain")
                      .arg(where("")).arg(length).arg(at).arg(size_ - pos_));
        const char* p = reinterpret_cast<const char*>(data_ + pos_);
        pos_ += length;
        if (c.base == TWide) {
            if (length % 2) bad(QStringLiteral("a UTF-16 value of an odd number of bytes (%1)").arg(length));
            QString s(qsizetype(length / 2), Qt::Uninitialized);
            // Builds each UTF-16 unit low byte first, whatever the byte order of the machine: 41
            // 00 is "A".
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = QChar(char16_t(quint8(p[2 * i]) | (quint8(p[2 * i + 1]) << 8)));
            return QVariant(s);
        }
        // A copy, so the value does not depend on the file's bytes afterwards.
        const QByteArray b(p, qsizetype(length));
        if (f.type == FieldType::Blob) return QVariant(b);
        return QVariant(decodeText(b, codePage_, source_));
    }
    }
    // Catches a base type the switch does not handle. bad() does not return, so the null value
    // below is never handed out.
    bad(QStringLiteral("unsupported field type"));
    return QVariant();
}

} // namespace plat::packet
