/*
 * Reads a record-set file, binary or XML, into a DataPacket of field descriptions and current
 * rows. readDataPacket picks BinReader or XmlPacketReader by how the bytes begin. Both take the
 * field descriptions first, since values are read by column type, and hand the records in file
 * order to CurrentRows, which uses the change log to drop superseded and deleted ones.
 * XmlPacketReader draws its tokens from XmlScanner, which works on views, so the text must stay
 * unchanged while it is read. PacketRow stores cells in rising column order, which its lookups
 * rely on.
 */
#include "DataPacket.h"

#include "PacketFormat.h"

#include "platform/core/CodePage.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>
namespace plat {
namespace {

using namespace packet;

// The code page is a setting (or the file's own declaration) that may name none iconv has.
QString decodeText(const QByteArray& bytes, int codePage, const QString& source) {
    try {
        return CodePage::decode(bytes, codePage);
    } catch (const PlatformError& e) {
        // Raised again through fail, so that the message goes with the source being read and not
        // with the code page alone.
        fail(source, e.text());
    }
}

// ---- change log: which stored records are the current rows ----

// The change log checked against the stored records, and the walk that keeps the current
// ones: no original, deleted or hidden record and none that a later entry supersedes, each
// at the file position of its chain's first record. Only the records the log names cost
// room, so a file without a log costs nothing here.
class CurrentRows {
public:
    // Each entry is three numbers: the record, the record it changes (0 for an insert) and a third
    // that is not looked at here. The whole log is checked before a record is added, so add can
    // rely on predecessors having come earlier. With the numbers 3, 1 and any third, record 3
    // replaces record 1.
    CurrentRows(const QVector<quint32>& log, qint64 records, const QString& source) : logged_(!log.isEmpty()) {
        if (log.size() % 3 != 0)
            fail(source, QStringLiteral("the change log has %1 numbers, not a whole number of entries").arg(log.size()));
        predecessor_.reserve(log.size() / 3);
        for (qsizetype i = 0; i < log.size(); i += 3) {
            const qint64 entry = log[i], before = log[i + 1];
            if (entry < 1 || entry > records)
                fail(source, QStringLiteral("the change log names record %1, the file has %2 records").arg(entry).arg(records));
            if (predecessor_.contains(entry))
                fail(source, QStringLiteral("the change log names record %1 twice").arg(entry));
            // A predecessor before its entry also rules out cycles.
            if (before >= entry)
                fail(source, QStringLiteral("change log entry %1 names predecessor %2, which does not come before it")
                                 .arg(entry).arg(before));
            predecessor_.insert(entry, before);
            // Several entries may name the same predecessor; the count tells add when its values
            // are no longer needed.
            if (before > 0) ++successors_[before];
        }
    }

    // The values of the record that record r changes, while they are needed; null for none.
    const PacketRow* predecessorRow(qint64 r) const {
        // An unlogged record and an insert both look up 0, which no record bears since numbering
        // starts at 1, and so get null. The pointer leads into kept_ and holds until the next add.
        const auto it = kept_.constFind(predecessor_.value(r));
        return it == kept_.constEnd() ? nullptr : &it->row;
    }

    // Records come in file order, so a predecessor is always in before its entries.
    void add(qint64 r, int status, PacketRow row) {
        // The root is handed down the chain. With record 3 replacing record 1 of three: 1 is kept
        // under root 1, 2 goes to rows_ under root 2, and 3 takes over root 1, so the sort in take
        // puts 3 before 2.
        qint64 root = r;
        if (const auto it = kept_.find(predecessor_.value(r)); it != kept_.end()) {
            root = it->root;
            // The last entry that names a record releases its values, so the memory held follows
            // the chains still open and not the length of the log.
            if (--it->successors == 0) kept_.erase(it);
        }
        // A superseded record is kept whatever its status says, because a later record may take
        // unchanged values from it, and it does not reach rows_ itself.
        if (const int successors = successors_.value(r)) {
            kept_.insert(r, {std::move(row), root, successors});
            return;
        }
        // A deleted record at the end of a chain fails this test, and since its predecessors were
        // held back above, nothing of a plain chain remains.
        if ((status & (kOriginal | kDeleted | kHidden)) == 0) rows_.append({root, std::move(row)});
    }

    QVector<PacketRow> take() {
        // Without a log every root is the record's own number and the rows are already in order.
        // The sort is stable, so rows that share a root stay in file order.
        if (logged_)
            std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QVector<PacketRow> rows;
        rows.reserve(rows_.size());
        for (auto& r : rows_) rows.append(std::move(r.second));
        rows_.clear();
        return rows;
    }

private:
    struct Kept {
        PacketRow row;
        qint64 root;
        int successors;  // entries still to come that name it
    };
    bool logged_;
    QHash<qint64, qint64> predecessor_;  // every logged entry; 0 for an insert
    QHash<qint64, int> successors_;      // records that entries name, and how many do
    QHash<qint64, Kept> kept_;
    QVector<std::pair<qint64, PacketRow>> rows_;  // chain root, row
};

// ================= binary reader =================

class BinReader {
public:
    // Keeps a bare pointer into bytes without a copy, so the array has to outlive the reader and
    // stay unchanged.
    BinReader(const QByteArray& bytes, const QString& source, int codePage)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(bytes.size()),
          source_(source), codePage_(codePage) {}

    DataPacket read();

private:
    struct Property {
        QByteArray name;
        // The meaning depends on the type flags: the size of one element for an array, the width
        // of the length prefix for a varying value, otherwise the size of the value itself.
        int size = 0;
        int type = 0;
        qint64 count = 0;  // array elements
        QByteArray value;
        qint64 offset = 0;
    };
    // The base type and size from the descriptor, one per field in the order of packet_.fields, so
    // that value can switch on the file's own type.
    struct Column {
        int base = 0;
        int size = 0;
    };

    [[noreturn]] void error(const QString& what) const { fail(source_, what); }
    // Where the reader is, built only for an error: the record and column, or the metadata part.
    QString where(const char* label) const {
        // The record takes over from context_ once records are being read. The column is left out
        // while field_ is -1, which lasts from the start of a record to its first value.
        QString s = context_;
        if (record_ > 0) {
            s = QStringLiteral("record %1").arg(record_);
            if (field_ >= 0 && field_ < packet_.fields.size())
                s += QStringLiteral(", column ") + packet_.fields[field_].name;
        }
        if (*label) s += (s.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1String(label);
        return s;
    }
    void need(qint64 n, const char* label) const {
        // Compares with what is left instead of adding n to pos_, so a huge count cannot overflow
        // the sum. A negative n is refused as well.
        if (n < 0 || n > size_ - pos_)
            error(QStringLiteral("the file is truncated: %1 needs %2 bytes at offset %3, only %4 remain")
                      .arg(where(label)).arg(n).arg(pos_).arg(size_ - pos_));
    }
    quint64 u(int width, const char* label) {
        need(width, label);
        quint64 v = 0;
        // Least significant byte first, whatever the host's own order: the bytes 34 12 give
        // 0x1234.
        for (int i = 0; i < width; ++i) v |= quint64(data_[pos_ + i]) << (8 * i);
        pos_ += width;
        return v;
    }
    static qint64 signExtend(quint64 v, int width) {
        if (width >= 8) return qint64(v);
        // Flips the sign bit and subtracts it again: for one byte, 0xFF becomes 0x7F and then -1,
        // while 0x05 becomes 0x85 and then 5. Eight bytes need no extension, as the cast above
        // keeps their bits.
        const quint64 sign = quint64(1) << (8 * width - 1);
        return qint64((v ^ sign) - sign);
    }
    double f64(const char* label) {
        const quint64 bits = u(8, label);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray bytes(qint64 n, const char* label) {
        need(n, label);
        QByteArray b(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return b;
    }

    Property property();
    static qint64 propertyInt(const Property& p, bool& ok);
    QVariant value(const PacketField& f, const Column& c);

    const unsigned char* data_;
    qint64 size_;
    qint64 pos_ = 0;
    QString source_;
    int codePage_;
    DataPacket packet_;
    QString context_;
    // Counts from 1 while records are read; 0 outside them makes where fall back on context_.
    qint64 record_ = 0;
    int field_ = -1;
};

// The layout is a name with a one-byte length, the size and the type in two bytes each, then the
// value in the form the type flags choose. Properties the callers ignore are read through here as
// well, because that is how pos_ gets past them.
BinReader::Property BinReader::property() {
    Property p;
    p.offset = pos_;
    const int nameLength = int(u(1, "property name length"));
    p.name = bytes(nameLength, "property name");
    // The property's name joins the context for the errors raised below and is taken off again at
    // the end, so that the next part does not inherit it.
    const QString saved = context_;
    context_ += QStringLiteral(" property ") + QString::fromLatin1(p.name);
    p.size = int(u(2, ""));
    p.type = int(u(2, ""));
    if (p.type & kArray) {
        p.count = qint64(u(4, ""));
        // The product stays under 2^48, as the count has 32 bits and the size 16, so it cannot
        // overflow before it is compared with the rest of the file.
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

qint64 BinReader::propertyInt(const Property& p, bool& ok) {
    const int base = p.type & 0x3F;
    const qsizetype w = p.value.size();
    ok = (base == TInt || base == TUInt) && !(p.type & (kArray | kVarying)) && (w == 1 || w == 2 || w == 4 || w == 8);
    if (!ok) return 0;
    quint64 v = 0;
    for (qsizetype i = 0; i < w; ++i) v |= quint64(quint8(p.value[i])) << (8 * i);
    // An unsigned eight-byte value beyond the qint64 range comes out negative, which the callers
    // refuse with their tests for below 0.
    return base == TInt ? signExtend(v, int(w)) : qint64(v);
}

// Goes through the file once, front to back: header, field descriptors, data-set properties,
// records. Each part begins where the one before it ended, so a single misread size would shift
// everything behind it; counts and sizes are therefore checked before they are used.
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
    // A header longer than the part read here is passed over: the metadata begin where the
    // header's own size says.
    pos_ = qint64(headerSize);

    // Each descriptor takes at least 9 bytes and the data-set property count 2: refuse a count
    // the file cannot hold before making room for it.
    if (qint64(fieldCount) * 9 + 2 > size_ - pos_)
        error(QStringLiteral("the header counts %1 fields, more than the %2 bytes after offset %3 can hold")
                  .arg(fieldCount).arg(size_ - pos_).arg(pos_));
    QVector<Column> columns;
    columns.reserve(fieldCount);
    packet_.fields.reserve(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
        const qint64 start = pos_;
        context_ = QStringLiteral("field descriptor %1").arg(i + 1);
        // A field without a name still costs 9 bytes: this length byte and the four two-byte
        // numbers that follow the name. That is the minimum counted above.
        const int nameLength = int(u(1, "name length"));
        PacketField f;
        f.name = decodeText(bytes(nameLength, "name"), codePage_, source_);
        // From here on errors name the column instead of the descriptor; an empty name falls back
        // on its number.
        context_ = QStringLiteral("column %1").arg(f.name.isEmpty() ? QString::number(i + 1) : f.name);
        const QString col = context_;
        const int size = int(u(2, "size"));
        const int type = int(u(2, "type"));
        const int attributes = int(u(2, "attributes"));
        const int propertyCount = int(u(2, "property count"));
        f.byteSize = size;
        f.readOnly = attributes & 0x2;
        f.required = attributes & 0x4;
        // The properties come before the type is judged, because SUBTYPE decides below whether a
        // blob becomes a Memo or a Blob.
        for (int k = 0; k < propertyCount; ++k) {
            const Property p = property();
            bool ok = false;
            if (p.name == "WIDTH") {
                const qint64 w = propertyInt(p, ok);
                // propertyInt gives 0 with ok false for a property that is not a plain integer,
                // and 0 is a permitted width, so ok has to be tested on its own.
                if (!ok || w < 0 || w > std::numeric_limits<int>::max())
                    error(QStringLiteral("%1: the WIDTH property at offset %2 is no width").arg(col).arg(p.offset));
                f.width = int(w);
            } else if (p.name == "DECIMALS") {
                const qint64 d = propertyInt(p, ok);
                if (!ok || d < 0 || d > 18)
                    error(QStringLiteral("%1: the DECIMALS property at offset %2 is no count").arg(col).arg(p.offset));
                f.decimals = int(d);
            } else if (p.name == "SUBTYPE") {
                // The stored text may carry closing zero bytes, which would spoil the comparison
                // with "Text" below.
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
        // The switch below has no default case, so an unknown base type has to be stopped here.
        // The varying flag is accepted on text and blob fields alone.
        if ((type & ~0x7F) != 0 || (type & kArray) || (!varyingBase && (type & kVarying)) || base < TInt || base > TBlob)
            error(QStringLiteral("unsupported field type %1 in column %2").arg(type).arg(f.name));
        // error does not return, so neither does badSize, and the cases below go on with a size
        // that value can read.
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
            // There is no break because error does not return.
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
            // For these three the size is the width of the length in front of each value, not the
            // size of the value itself.
            if (size != 1 && size != 2 && size != 4) badSize("a length prefix");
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
        if (!(p.type & kArray) || (base != TInt && base != TUInt) || (p.size != 1 && p.size != 2 && p.size != 4))
            error(QStringLiteral("the CHANGE_LOG property at offset %1 is not an array of integers").arg(p.offset));
        changeLog.reserve(qsizetype(p.count));
        for (qint64 e = 0; e < p.count; ++e) {
            quint32 v = 0;
            // Elements are low byte first and are not sign-extended, so a four-byte -1 reads as
            // 4294967295. The index stays inside the value, since property read exactly count *
            // size bytes.
            for (int b = 0; b < p.size; ++b) v |= quint32(quint8(p.value[qsizetype(e * p.size + b)])) << (8 * b);
            changeLog.append(v);
        }
    }

    // Two bits a field, four fields a byte, rounded up: 5 fields take 2 bytes.
    const int statusBytes = (fieldCount + 3) / 4;
    // Every record takes at least its status bytes: refuse a count the file cannot hold.
    if (recordCount > (size_ - pos_) / (1 + statusBytes))
        error(QStringLiteral("the header counts %1 records, more than the %2 bytes after offset %3 can hold")
                  .arg(recordCount).arg(size_ - pos_).arg(pos_));
    // Raises on a faulty log before the first record is read.
    CurrentRows current(changeLog, recordCount, source_);
    for (qint64 r = 1; r <= recordCount; ++r) {
        record_ = r;
        field_ = -1;
        const int status = int(u(1, "status"));
        // The field status begins here, behind the record's own status byte.
        const qint64 statusAt = pos_;
        need(statusBytes, "field status");
        pos_ += statusBytes;
        const unsigned char* state = data_ + statusAt;
        // Field 5 has its pair in byte 1, shifted down by 2.
        auto stateOf = [&](int f) { return (state[f / 4] >> ((f % 4) * 2)) & 3; };
        for (int f = 0; f < fieldCount; f += 4) {
            // Shifting by one lays the upper bit of each pair over the lower, and 0x55 keeps the
            // lower places: 0x0C, whose second pair is 11, gives 0x04, while 0x55 and 0xAA give 0.
            // Four fields are cleared at once, and the pairs are looked at singly just where one
            // of them is bad.
            if ((state[f / 4] & (state[f / 4] >> 1) & 0x55) == 0) continue;  // no pair 11 in the byte
            // Bounded by the field count, so the unused pairs of the last byte may hold anything.
            for (int g = f; g < std::min(f + 4, fieldCount); ++g)
                if (stateOf(g) == FsInvalid)
                    error(QStringLiteral("record %1 at offset %2: column %3 has the status invalid")
                              .arg(r).arg(statusAt).arg(packet_.fields[g].name));
        }
        // An unchanged field takes the predecessor's value, which was resolved the same way.
        const PacketRow* before = current.predecessorRow(r);
        // Moves forward together with f. The columns here and the cells of the predecessor both
        // rise, so one pass over each is enough.
        qsizetype inBefore = 0;
        PacketRow row;
        row.setWidth(fieldCount);
        for (int f = 0; f < fieldCount; ++f) {
            if (f % 4 == 0 && state[f / 4] == 0x55) {  // four nulls
                // Together with the loop's own step this goes to the next status byte. Nulls need
                // no cell: a column without one reads as null.
                f += 3;
                continue;
            }
            const int st = stateOf(f);
            if (st == FsValue) {
                field_ = f;
                row.append(f, value(packet_.fields[f], columns[f]));
            } else if (st == FsUnchanged && before) {
                while (inBefore < before->cellCount() && before->columnAt(inBefore) < f) ++inBefore;
                // No cell at this column means that the predecessor was null there, and the row
                // stays null too. An unchanged field of a record without a predecessor is null as
                // well.
                if (inBefore < before->cellCount() && before->columnAt(inBefore) == f) row.appendCellOf(*before, inBefore);
            }
        }
        // add may release the predecessor's values, so before must not be used after this.
        current.add(r, status, std::move(row));
    }
    record_ = 0;
    // The records have to end exactly where the file ends; bytes left over are refused rather than
    // ignored.
    if (pos_ != size_)
        error(QStringLiteral("%1 bytes after the last record at offset %2").arg(size_ - pos_).arg(pos_));
    packet_.rows = current.take();
    // Moved because packet_ is a member, which a plain return would copy. The reader is used up
    // afterwards, and readDataPacket makes a new one for each call.
    return std::move(packet_);
}

QVariant BinReader::value(const PacketField& f, const Column& c) {
    // Remembered before anything is read, so that the messages point to the value and not to the
    // position behind it.
    const qint64 at = pos_;
    auto bad = [&](const QString& why) { error(QStringLiteral("%1 at offset %2: %3").arg(where("")).arg(at).arg(why)); };
    switch (c.base) {
    case TInt:
        return QVariant(signExtend(u(c.size, ""), c.size));
    case TUInt: {
        const quint64 v = u(c.size, "");
        // Integers are kept as qint64, so the upper half of the unsigned eight-byte range has no
        // place.
        if (v > quint64(std::numeric_limits<qint64>::max())) bad(QStringLiteral("the value %1 is too large").arg(v));
        return QVariant(qint64(v));
    }
    case TBool:
        return QVariant(u(c.size, "") != 0);
    case TDouble:
        return QVariant(f64(""));
    case TDate: {
        // Day numbers start at 1, and dateFromDay is given nothing outside 1 to kLastDay.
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
        // A timestamp is one number of milliseconds, the day times kMsPerDay plus the time of day,
        // so day 1 begins at kMsPerDay. The test for a finite number is needed on its own, since a
        // NaN would slip through both comparisons.
        if (!std::isfinite(v) || v < double(kMsPerDay) || v >= double(kLastDay + 1) * kMsPerDay)
            bad(QStringLiteral("the timestamp %1 is out of range").arg(shortestDouble(v, DoubleNotation::Packet)));
        qint64 day = qint64(std::floor(v / kMsPerDay));
        qint64 ms = std::llround(v - double(day) * kMsPerDay);
        // A time a fraction of a millisecond before midnight rounds up to a full day. It is
        // carried into the next day, and because that may lie past the last one, the range is
        // tested again.
        if (ms >= kMsPerDay) { ++day; ms -= kMsPerDay; }
        if (day > kLastDay) bad(QStringLiteral("the timestamp %1 is out of range").arg(shortestDouble(v, DoubleNotation::Packet)));
        return QVariant(QDateTime(dateFromDay(day), QTime::fromMSecsSinceStartOfDay(int(ms))));
    }
    case TString:
    case TWide:
    case TBlob: {
        const qint64 length = qint64(u(c.size, "length"));
        // Tested here rather than by need, so that the message can give the length and the offset
        // where it stands.
        if (length > size_ - pos_)
            error(QStringLiteral("the file is truncated: %1 has a length of %2 bytes at offset %3, only %4 remain")
                      .arg(where("")).arg(length).arg(at).arg(size_ - pos_));
        const char* p = reinterpret_cast<const char*>(data_ + pos_);
        pos_ += length;
        if (c.base == TWide) {
            if (length % 2) bad(QStringLiteral("a UTF-16 value of an odd number of bytes (%1)").arg(length));
            QString s(qsizetype(length / 2), Qt::Uninitialized);
            // Put together from single bytes, low byte first, which works for any alignment and
            // byte order of the host.
            for (qsizetype i = 0; i < s.size(); ++i)
                s[i] = QChar(char16_t(quint8(p[2 * i]) | (quint8(p[2 * i + 1]) << 8)));
            return QVariant(s);
        }
        const QByteArray b(p, qsizetype(length));
        // Blob bytes stay as they are; a Memo shares the base type but goes on to be decoded with
        // the code page.
        if (f.type == FieldType::Blob) return QVariant(b);
        return QVariant(decodeText(b, codePage_, source_));
    }
    }
    bad(QStringLiteral("unsupported field type"));
    return QVariant();
}

// ================= XML reader =================

struct XmlColumn {
    // Points to one of the string literals given to is in readFields, so it needs no owner.
    const char* type = "";  // lower-case fieldtype
};

// Whether v is within the column's integer type.
bool fitsInteger(const PacketField& f, qint64 v) {
    // An i1 takes -128 to 127 and a ui1 takes 0 to 255. Eight-byte fields skip the bounds: a shift
    // by 64 is undefined, and v, being a qint64, fits anyway unless it is negative in an unsigned
    // field.
    const int bits = 8 * f.byteSize;
    return f.unsignedInt ? v >= 0 && (bits >= 64 || v < (qint64(1) << bits))
                         : bits >= 64 || (v >= -(qint64(1) << (bits - 1)) && v < (qint64(1) << (bits - 1)));
}

// Names are short: a loop beats a call to memcmp, which a row of many columns makes once
// per attribute.
inline bool sameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool named(QByteArrayView name, const char* literal) { return sameName(name, QByteArrayView(literal)); }

// The XML the packet needs: elements, attributes, comments, processing instructions, CDATA,
// the five predefined entities and character references; no document type declaration.
// Qt's stream reader checks each attribute of an element against all before it, which takes
// minutes for a row of tens of thousands of columns; here an element costs time in
// proportion to its length. It reads the file's own bytes, UTF-8 or one byte a character,
// and decodes only what is asked for: a file of numbers is never copied into UTF-16.
class XmlScanner {
public:
    // Kept small: a row of many columns is one element of as many attributes.
    struct Attribute {
        const char* nameAt;
        qsizetype nameLength;
        const char* valueAt;   // the value's bytes, when they are the value as written
        qsizetype valueLength;  // else -1 - the index of the value resolved in cooked_
        QByteArrayView name() const { return QByteArrayView(nameAt, nameLength); }
        bool plain() const { return valueLength >= 0; }
        QByteArrayView raw() const { return QByteArrayView(valueAt, valueLength); }
    };
    enum Token { StartElement, EndElement, Text, EndDocument };

    XmlScanner(const QString& source) : source_(source) {}
    // text stays the caller's and lives as long as the scanner reads it.
    void setText(QByteArrayView text, bool utf8) {
        text_ = std::string_view(text.data(), size_t(text.size()));
        utf8_ = utf8;
    }
    // Elements of this name with many attributes leave the duplicate check to the caller,
    // which may know their names are distinct without a set.
    // Holds for the next token only.
    void deferDuplicateCheck(const char* element) { deferFor_ = QByteArrayView(element); }
    void checkDuplicates() const;

    // Takes a start tag whose attribute values are all as written, one attribute at a time,
    // with no copy of them; any refusal leaves the tag to the general path, which reads it
    // from its start again.
    struct TagReader {
        virtual ~TagReader() = default;
        // Has to reset what an earlier tag left, since a tag can be given up halfway without a
        // call of end.
        virtual bool begin(QByteArrayView element) = 0;
        virtual bool attribute(QByteArrayView name, QByteArrayView value) = 0;
        virtual void end() = 0;  // the tag was taken
    };
    // Holds for the next token only.
    void offerTagTo(TagReader* reader) { tagReader_ = reader; }

    Token readNext();
    void skipCurrentElement();
    QByteArrayView name() const { return name_; }
    QStringView text() const { return chars_; }
    // Belongs to the latest start tag, and is empty after a tag that a TagReader took.
    const QVector<Attribute>& attributes() const { return attributes_; }
    bool hasAttribute(const char* name) const { return find(name) != nullptr; }
    QString value(const char* name) const {  // empty when the element has no such attribute
        const Attribute* a = find(name);
        return a ? valueOf(*a) : QString();
    }
    // A length of -1 means cooked_[0], and -2 means cooked_[1].
    QString valueOf(const Attribute& a) const { return a.plain() ? decode(a.raw()) : cooked_[-1 - a.valueLength]; }
    QString decode(QByteArrayView bytes) const {
        return utf8_ ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // A decoded name in the text's bytes, to match names without decoding them.
    QByteArray encode(const QString& name) const { return utf8_ ? name.toUtf8() : name.toLatin1(); }
    qint64 lineNumber() const {
        // Counts from the beginning of the text on each call, which suits error messages and would
        // be slow for anything done per element. The position is clamped in case pos_ stands
        // behind the end.
        return std::count(text_.begin(), text_.begin() + qsizetype(std::min(size_t(pos_), text_.size())), '\n') + 1;
    }

private:
    [[noreturn]] void malformed(const QString& what) const {
        fail(source_, QStringLiteral("malformed XML: %1 (line %2)").arg(what).arg(lineNumber()));
    }
    qsizetype size() const { return qsizetype(text_.size()); }
    uchar byte(qsizetype i) const { return uchar(text_[size_t(i)]); }
    // compare cuts the piece at the end of the text, so a marker longer than the rest simply does
    // not match.
    bool at(std::string_view s) const { return text_.compare(size_t(pos_), s.size(), s) == 0; }
    QByteArrayView view(qsizetype from, qsizetype to) const { return QByteArrayView(text_.data() + from, to - from); }
    void skipPast(std::string_view end, const char* what) {
        const size_t found = text_.find(end, size_t(pos_));
        if (found == std::string_view::npos) malformed(QStringLiteral("%1 is not closed").arg(QLatin1String(what)));
        pos_ = qsizetype(found + end.size());
    }
    static bool isSpace(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (pos_ < size() && isSpace(byte(pos_))) ++pos_;
    }
    // The character at i, which is not ASCII, and its length in bytes.
    char32_t charAt(qsizetype i, int& length) const;
    // U+FFFE or U+FFFF at i, which XML does not allow.
    bool nonCharacterAt(qsizetype i) const {
        // In UTF-8 the two are EF BF BE and EF BF BF; masking the last bit covers both. Text of
        // one byte a character cannot hold them directly.
        return utf8_ && byte(i) == 0xEF && i + 2 < size() && byte(i + 1) == 0xBF && (byte(i + 2) & 0xFE) == 0xBE;
    }
    // Raises for a character XML does not allow at pos_.
    void checkChar() const {
        const uchar c = byte(pos_);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            malformed(QStringLiteral("the character U+%1 is not allowed").arg(int(c), 4, 16, QLatin1Char('0')));
        if (nonCharacterAt(pos_))
            malformed(QStringLiteral("the character U+%1 is not allowed").arg(0xFFFE | (byte(pos_ + 2) & 1), 4, 16, QLatin1Char('0')));
    }
    // At the end of a start tag: past it, and whether it was <name/>.
    bool passTagEnd(bool& empty) {
        // Reads the byte at pos_ without a test, so the caller has to make sure that the text goes
        // on. pos_ stays put when no tag ends here.
        empty = byte(pos_) == '/' && at("/>");
        if (!empty && byte(pos_) != '>') return false;
        pos_ += empty ? 2 : 1;
        return true;
    }
    bool scanName();  // false where no name stands
    QByteArrayView readName();
    bool readPlainTag(TagReader& reader);
    void readReference(QString& out);
    void readStartTag(QByteArrayView defer);
    const Attribute* find(const char* name) const {
        for (const Attribute& a : attributes_)
            if (named(a.name(), name)) return &a;
        return nullptr;
    }

    QString source_;
    std::string_view text_;
    bool utf8_ = true;
    qsizetype pos_ = 0;
    QByteArrayView name_;
    QString chars_;
    QVector<Attribute> attributes_;
    // Values that held references, tabs or line ends, in resolved form; emptied at each start tag.
    QVector<QString> cooked_;
    // Names of the elements still open, the innermost last, as views into the text.
    QVector<QByteArrayView> open_;
    QByteArrayView deferFor_;
    TagReader* tagReader_ = nullptr;
    bool closeAtOnce_ = false;  // the start tag was <name/>
};

char32_t XmlScanner::charAt(qsizetype i, int& length) const {
    const uchar lead = byte(i);
    if (!utf8_) {
        length = 1;
        return lead;
    }
    // The text was checked to be UTF-8 before.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the payload of the lead byte: for a length of 3 it is 0x0F, so 0xE4 gives 4,
    // and each further byte adds six bits.
    char32_t c = lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < size(); ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    return c;
}

bool XmlScanner::scanName() {
    const qsizetype start = pos_;
    while (pos_ < size()) {
        const uchar c = byte(pos_);
        if (c >= 0x80) {
            int length = 1;
            // Beyond ASCII any character but white space counts as part of a name. charAt sets
            // length before the test, and the step below relies on it.
            if (QChar::isSpace(charAt(pos_, length))) break;
            pos_ += length;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // A digit, '-' or '.' is good for any place but the first, so "1a" yields no name.
        if (!letter && !(later && pos_ > start)) break;
        ++pos_;
    }
    return pos_ > start;
}

QByteArrayView XmlScanner::readName() {
    const qsizetype start = pos_;
    if (!scanName()) malformed(QStringLiteral("a name was expected"));
    return view(start, pos_);
}

// At '<' of a start tag. Whatever the general path would refuse or resolve is handed back
// to it, so that this path raises nothing.
bool XmlScanner::readPlainTag(TagReader& reader) {
    // Every refusal puts pos_ back to '<', so readStartTag finds the tag untouched. The open
    // elements, the name and the attributes are changed after the whole tag was accepted, not
    // before.
    const qsizetype start = pos_;
    const auto back = [&] {
        pos_ = start;
        return false;
    };
    ++pos_;
    if (!scanName()) return back();
    const QByteArrayView element = view(start + 1, pos_);
    if (!reader.begin(element)) return back();
    bool empty = false;
    for (;;) {
        const qsizetype before = pos_;
        skipSpace();
        if (pos_ >= size()) return back();
        if (passTagEnd(empty)) break;
        const qsizetype nameAt = pos_;
        // Attributes without a blank between them, such as a="1"b="2", are left to the general
        // path, which reports them.
        if (pos_ == before || !scanName()) return back();
        const QByteArrayView name = view(nameAt, pos_);
        skipSpace();
        if (pos_ >= size() || byte(pos_) != '=') return back();
        ++pos_;
        skipSpace();
        if (pos_ >= size() || (byte(pos_) != '"' && byte(pos_) != '\'')) return back();
        const uchar quote = byte(pos_++);
        const qsizetype valueAt = pos_;
        while (pos_ < size()) {
            const uchar c = byte(pos_);
            // Tabs and line ends are below 0x20 and stop the run too, because their value differs
            // from the bytes as written.
            if (c == quote || c == '&' || c == '<' || c < 0x20 || nonCharacterAt(pos_)) break;
            ++pos_;
        }
        if (pos_ >= size() || byte(pos_) != quote) return back();
        const QByteArrayView value = view(valueAt, pos_);
        ++pos_;
        if (!reader.attribute(name, value)) return back();
    }
    reader.end();
    name_ = element;
    // The values went to the reader, so attributes() must not show those of an earlier tag in
    // their place.
    attributes_.clear();
    cooked_.clear();
    closeAtOnce_ = empty;
    open_.append(name_);
    return true;
}

// At '&': appends the character the reference stands for.
void XmlScanner::readReference(QString& out) {
    // The ';' within 16 characters, counted as UTF-16 code units.
    qsizetype semicolon = -1;
    // The '&' counts as the first unit. Continuation bytes add nothing, and the lead of a
    // four-byte sequence adds two, as it becomes a surrogate pair. The limit keeps a stray '&'
    // from searching the whole rest of the file.
    for (qsizetype i = pos_, units = 0; i < size(); ++i) {
        const uchar b = byte(i);
        if (!utf8_ || b < 0x80 || (b & 0xC0) == 0xC0) units += utf8_ && b >= 0xF0 ? 2 : 1;
        if (units > 16) break;
        if (b == ';') {
            semicolon = i;
            break;
        }
    }
    if (semicolon < 0) malformed(QStringLiteral("a reference is not closed"));
    const QString text = decode(view(pos_ + 1, semicolon));
    const QStringView ref(text);
    pos_ = semicolon + 1;
    if (ref == u"lt") out += u'<';
    else if (ref == u"gt") out += u'>';
    else if (ref == u"amp") out += u'&';
    else if (ref == u"quot") out += u'"';
    else if (ref == u"apos") out += u'\'';
    else if (ref.startsWith(u'#')) {
        bool ok = false;
        const uint code = ref.startsWith(u"#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
        // Leaves out the other control characters, the surrogates D800 to DFFF, and FFFE and FFFF.
        const bool isChar = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!ok || !isChar)
            malformed(QStringLiteral("invalid character reference &%1;").arg(ref));
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
    } else {
        // There are no names beyond the five predefined ones, since a document type declaration,
        // which could define more, is refused by readNext.
        fail(source_, QStringLiteral("the entity &%1; is not allowed (line %2)").arg(ref).arg(lineNumber()));
    }
}

void XmlScanner::readStartTag(QByteArrayView defer) {
    ++pos_;  // '<'
    name_ = readName();
    attributes_.clear();
    cooked_.clear();
    for (;;) {
        const qsizetype before = pos_;
        skipSpace();
        if (pos_ >= size()) malformed(QStringLiteral("premature end of document"));
        // Tested before a blank is demanded, because <a> and <a b="1"/> need none before their
        // end.
        if (passTagEnd(closeAtOnce_)) break;
        if (pos_ == before) malformed(QStringLiteral("blank space was expected before an attribute"));
        const QByteArrayView name = readName();
        skipSpace();
        if (pos_ >= size() || byte(pos_) != '=') malformed(QStringLiteral("'=' was expected after %1").arg(decode(name)));
        ++pos_;
        skipSpace();
        if (pos_ >= size() || (byte(pos_) != '"' && byte(pos_) != '\''))
            malformed(QStringLiteral("a quoted value was expected for %1").arg(decode(name)));
        const uchar quote = byte(pos_++);
        const qsizetype start = pos_;
        QString* cooked = nullptr;
        for (;;) {
            // Plain runs are taken whole.
            qsizetype run = pos_;
            while (run < size()) {
                const uchar c = byte(run);
                if (c == quote || c == '&' || c == '<' || c < 0x20 || nonCharacterAt(run)) break;
                ++run;
            }
            // As long as nothing had to be resolved, cooked is null and the value stays a view
            // into the text.
            if (cooked) *cooked += decode(view(pos_, run));
            pos_ = run;
            if (pos_ >= size()) malformed(QStringLiteral("premature end of document"));
            const uchar c = byte(pos_);
            if (c == quote) {
                ++pos_;
                break;
            }
            if (c == '<') malformed(QStringLiteral("unexpected '<' in the value of %1").arg(decode(name)));
            // The first character that cannot stand as written starts the copy with the run before
            // it: a&amp;b begins with "a", gets '&' from readReference and "b" from the next run.
            // The pointer holds because cooked_ grows again with the next attribute at the
            // earliest.
            if (!cooked) cooked = &cooked_.emplace_back(decode(view(start, pos_)));
            if (c == '&') {
                readReference(*cooked);
                continue;
            }
            // Past this call c is a tab, a line feed or a carriage return; the other characters
            // that stop a run have been dealt with or raise here.
            checkChar();
            // Literal line ends and tabs read as blanks; a CR LF pair as one.
            if (c == '\r' && pos_ + 1 < size() && byte(pos_ + 1) == '\n') ++pos_;
            *cooked += u' ';
            ++pos_;
        }
        // pos_ is behind the closing quote, hence the 1 taken off the length.
        attributes_.append({name.data(), name.size(), text_.data() + start,
                            cooked ? -1 - (cooked_.size() - 1) : pos_ - 1 - start});
    }
    // Tags of up to eight attributes are checked here in any case, so a caller that asked for the
    // delay has to check from nine on.
    if (attributes_.size() <= 8 || defer.isNull() || name_ != defer) checkDuplicates();
    open_.append(name_);
}

// Attribute names are unique: by a set once there are more than a few.
void XmlScanner::checkDuplicates() const {
    if (attributes_.size() > 8) {
        QSet<QByteArrayView> names;
        names.reserve(attributes_.size());
        for (const Attribute& a : attributes_) {
            if (names.contains(a.name())) malformed(QStringLiteral("the attribute %1 occurs twice").arg(decode(a.name())));
            names.insert(a.name());
        }
    } else {
        // Eight names make at most 28 comparisons, so no set is built.
        for (qsizetype i = 0; i < attributes_.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (attributes_[i].name() == attributes_[j].name())
                    malformed(QStringLiteral("the attribute %1 occurs twice").arg(decode(attributes_[i].name())));
    }
}

XmlScanner::Token XmlScanner::readNext() {
    // Taken and cleared at once: a request that this token does not use must not linger for a
    // later one.
    const QByteArrayView defer = std::exchange(deferFor_, QByteArrayView());
    TagReader* const tagReader = std::exchange(tagReader_, nullptr);
    // <a/> yields two tokens, the start before and the end now, so callers need not treat it
    // differently from <a></a>.
    if (closeAtOnce_) {
        closeAtOnce_ = false;
        name_ = open_.takeLast();
        return EndElement;
    }
    for (;;) {
        if (pos_ >= size()) {
            if (!open_.isEmpty()) malformed(QStringLiteral("premature end of document"));
            return EndDocument;
        }
        if (byte(pos_) == '<') {
            if (at("<!--")) {
                skipPast("-->", "a comment");
            } else if (at("<?")) {
                skipPast("?>", "a processing instruction");
            } else if (at("<![CDATA[")) {
                // 9 is the length of the opening marker, and the 3 below that of the closing one.
                // The content is returned as Text even when it is blank, unlike plain character
                // data.
                const qsizetype start = pos_ + 9;
                skipPast("]]>", "a CDATA section");
                chars_ = decode(view(start, pos_ - 3));
                return Text;
            } else if (at("<!DOCTYPE")) {
                fail(source_, QStringLiteral("a document type declaration is not allowed (line %1)").arg(lineNumber()));
            } else if (at("</")) {
                pos_ += 2;
                name_ = readName();
                skipSpace();
                if (pos_ >= size() || byte(pos_) != '>') malformed(QStringLiteral("'>' was expected"));
                ++pos_;
                // Names are compared as raw bytes, so both tags have to spell them alike, case
                // included.
                if (open_.isEmpty() || open_.last() != name_)
                    malformed(QStringLiteral("the end tag %1 does not match the open element").arg(decode(name_)));
                open_.removeLast();
                return EndElement;
            } else if (at("<!")) {
                malformed(QStringLiteral("unexpected markup"));
            } else {
                if (!tagReader || !readPlainTag(*tagReader)) readStartTag(defer);
                return StartElement;
            }
            // A comment or processing instruction gives no token, so the loop looks further. Text
            // on either side of one arrives as separate tokens.
            continue;
        }
        // Character data up to the next markup: only blank space is kept quiet.
        chars_.clear();
        bool blank = true;
        while (pos_ < size() && byte(pos_) != '<') {
            if (byte(pos_) == '&') {
                readReference(chars_);
                // A character written as a reference counts as text even if it is a blank.
                blank = false;
                continue;
            }
            const qsizetype start = pos_;
            for (; pos_ < size() && byte(pos_) != '<' && byte(pos_) != '&'; ++pos_) {
                checkChar();
                blank = blank && isSpace(byte(pos_));
            }
            chars_ += decode(view(start, pos_));
        }
        // Blanks between elements end here without a token, so indentation does not reach the
        // caller.
        if (!blank) return Text;
    }
}

void XmlScanner::skipCurrentElement() {
    // Expects the start tag to be the latest token and reads through its matching end. Empty
    // elements need this as well, since <a/> still has its end token to deliver.
    for (int depth = 1; depth > 0;) {
        switch (readNext()) {
        case StartElement: ++depth; break;
        case EndElement: --depth; break;
        case Text: break;
        case EndDocument: malformed(QStringLiteral("premature end of document"));
        }
    }
}

// Turns the scanner's tokens into a DataPacket. The records are collected first and sorted out at
// the end, because PARAMS with the change log may also stand behind the rows.
class XmlPacketReader {
public:
    XmlPacketReader(const QByteArray& bytes, const QString& source, int codePage)
        : bytes_(bytes), source_(source), codePage_(codePage), xml_(source) {}
    DataPacket read();

private:
    [[noreturn]] void error(const QString& what) const {
        fail(source_, QStringLiteral("%1 (line %2)").arg(what).arg(xml_.lineNumber()));
    }
    bool next();  // false at the end of the current element
    void readFields(DataPacket& packet);
    void readParams();
    void readRows(const DataPacket& packet);
    QString text8(const QString& raw) const;
    QVariant value(const PacketField& f, const XmlColumn& c, const QString& raw, qint64 row) const;

    // Held by reference, and xml_ keeps views into it or into converted_, so neither may change
    // while reading goes on.
    const QByteArray& bytes_;
    QByteArray converted_;  // the text in UTF-8 when the file declares another code page
    QString source_;
    int codePage_;
    // Set when the file names no encoding: its characters are then single bytes, which text8 still
    // has to decode.
    bool undeclared_ = false;
    XmlScanner xml_;
    QVector<XmlColumn> columns_;
    QByteArray attrNames_;             // every column's attrname in the text's bytes, back to back
    QVector<qsizetype> attrNameStart_;  // where each begins, and the end of the last
    QVector<quint32> changeLog_;
    QVector<std::pair<int, PacketRow>> records_;  // status, values
};

// Reads to the next child start element of the current element; false at its end.
bool XmlPacketReader::next() {
    // Text other than blanks between elements has no place in a packet and is refused at every
    // level. The end token is used up, so a caller that gets false is back in the parent element.
    switch (xml_.readNext()) {
    case XmlScanner::StartElement: return true;
    case XmlScanner::EndElement: return false;
    case XmlScanner::Text: error(QStringLiteral("unexpected text \"%1\"").arg(xml_.text().left(40)));
    case XmlScanner::EndDocument: break;
    }
    error(QStringLiteral("the document ends early"));
}

QString XmlPacketReader::text8(const QString& raw) const {
    // Without an encoding declaration the characters up to U+00FF are bytes of the code page.
    if (!undeclared_) return raw;
    // The text was read one byte a character, so a character above U+00FF can come from nothing
    // but a reference such as &#x4E2D;. The value is then taken as finished text and not decoded
    // again.
    for (QChar c : raw)
        if (c.unicode() > 0xFF) return raw;
    // toLatin1 turns each character back into the byte it was read from, ready for the code page.
    return decodeText(raw.toLatin1(), codePage_, source_);
}

// Whether bytes are UTF-8, checked a piece at a time so that no copy of the whole is made;
// how many of them to read: a sequence cut off by the end is left out, as a decoder of the
// whole would leave it.
std::optional<qsizetype> utf8Length(QByteArrayView bytes) {
    // The decoder carries its state from piece to piece, so a character split between two of them
    // is no error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    constexpr qsizetype piece = 1 << 16;
    QVarLengthArray<QChar, 1024> out(utf8.requiredSpace(piece));
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        utf8.appendToBuffer(out.data(), bytes.sliced(at, std::min(piece, bytes.size() - at)));
        if (utf8.hasError()) return std::nullopt;
    }
    qsizetype end = bytes.size();
    // Looks back over at most three bytes for the lead of the last character. If the text ends in
    // E4 B8, the lead E4 at back 2 wants three bytes, and end moves back by 2.
    for (qsizetype back = 1; back <= 3 && back <= end; ++back) {
        const uchar b = uchar(bytes[end - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        if (b < 0x80) break;
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (length > back) end -= back;
        break;
    }
    return end;
}

DataPacket XmlPacketReader::read() {
    qsizetype start = 0;
    bool bom = bytes_.startsWith("\xEF\xBB\xBF");
    if (bom) start = 3;
    while (start < bytes_.size() && isXmlSpace(bytes_[start])) ++start;
    QString declaredEncoding;
    if (bytes_.mid(start, 5) == "<?xml") {
        const qsizetype end = bytes_.indexOf("?>", start);
        if (end < 0) fail(source_, QStringLiteral("the XML declaration is not closed"));
        static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const auto m = re.match(QString::fromLatin1(bytes_.mid(start, end - start)));
        if (m.hasMatch()) declaredEncoding = m.captured(1).toLower();
    }
    QByteArrayView body = QByteArrayView(bytes_).sliced(start);
    // A byte-order mark outweighs whatever encoding the declaration names.
    if (bom || declaredEncoding == QLatin1String("utf-8") || declaredEncoding == QLatin1String("utf8")) {
        const std::optional<qsizetype> length = utf8Length(body);
        if (!length) fail(source_, QStringLiteral("malformed XML: the text is not valid UTF-8"));
        body.truncate(*length);
        if (body.startsWith("\xEF\xBB\xBF")) body = body.sliced(3);  // a decoder drops a mark it starts on
        xml_.setText(body, true);
    } else if (declaredEncoding.isEmpty()) {
        // Read one byte a character for now: markup and numbers are ASCII and come out the same,
        // and text8 decodes the text values once the column is known.
        undeclared_ = true;
        xml_.setText(body, false);
    } else {
        // Matches names such as windows-950, cp950 and ms950 and takes the digits as the code page
        // number.
        static const QRegularExpression cp(QStringLiteral("^(?:windows-|cp|ms)(\\d+)$"));
        const auto m = cp.match(declaredEncoding);
        const QByteArray bytes = body.toByteArray();
        QString text;
        if (m.hasMatch()) text = decodeText(bytes, m.captured(1).toInt(), source_);
        else if (declaredEncoding == QLatin1String("big5")) text = CodePage::decode(bytes, CodePage::Big5);
        else if (declaredEncoding == QLatin1String("iso-8859-1") || declaredEncoding == QLatin1String("latin1") ||
                 declaredEncoding == QLatin1String("us-ascii"))
            text = QString::fromLatin1(bytes);
        else fail(source_, QStringLiteral("unsupported encoding \"%1\"").arg(declaredEncoding));
        // Kept in a member, because the scanner holds views into it until the end of read.
        converted_ = text.toUtf8();
        xml_.setText(converted_, true);
    }
    if (!next() || !named(xml_.name(), "DATAPACKET"))
        error(QStringLiteral("the root element is not DATAPACKET"));
    DataPacket packet;
    bool haveFields = false;
    while (next()) {
        if (named(xml_.name(), "METADATA")) {
            while (next()) {
                if (named(xml_.name(), "FIELDS")) {
                    if (haveFields) error(QStringLiteral("a second FIELDS element"));
                    readFields(packet);
                    haveFields = true;
                } else if (named(xml_.name(), "PARAMS")) {
                    readParams();
                } else {
                    xml_.skipCurrentElement();
                }
            }
        } else if (named(xml_.name(), "ROWDATA")) {
            // Rows are matched against the columns while they are read, so FIELDS has to come
            // first. PARAMS may come before or after them.
            if (!haveFields) error(QStringLiteral("ROWDATA before METADATA/FIELDS"));
            readRows(packet);
        } else {
            xml_.skipCurrentElement();
        }
    }
    if (!haveFields) error(QStringLiteral("no METADATA/FIELDS element"));
    // Nothing but comments and white space may follow the root.
    for (XmlScanner::Token t; (t = xml_.readNext()) != XmlScanner::EndDocument;)
        if (t == XmlScanner::StartElement || t == XmlScanner::Text)
            error(QStringLiteral("content after the DATAPACKET element"));
    CurrentRows current(changeLog_, records_.size(), source_);
    // Records are numbered from 1 in file order, including those that will be dropped, as the
    // numbers in the change log refer to that order.
    for (qsizetype i = 0; i < records_.size(); ++i) current.add(i + 1, records_[i].first, std::move(records_[i].second));
    records_.clear();
    packet.rows = current.take();
    return packet;
}

void XmlPacketReader::readFields(DataPacket& packet) {
    QSet<QString> attrs;
    attrNameStart_ = {0};
    while (next()) {
        if (!named(xml_.name(), "FIELD")) { xml_.skipCurrentElement(); continue; }
        const XmlScanner& a = xml_;
        PacketField f;
        XmlColumn c;
        // The attributes have to be read before skipCurrentElement at the end of the loop moves
        // the scanner on.
        const QString attr = a.value("attrname");
        if (attr.isEmpty()) error(QStringLiteral("a FIELD without attrname"));
        // The column takes fieldname as its name when there is one, while the rows refer to it by
        // attrname.
        f.name = a.hasAttribute("fieldname") ? text8(a.value("fieldname")) : text8(attr);
        const QString fieldType = a.value("fieldtype");
        const QString t = fieldType.toLower();
        f.subtype = a.value("SUBTYPE");
        f.required = a.value("required").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        f.readOnly = a.value("readonly").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        bool ok = true;
        if (a.hasAttribute("WIDTH")) {
            f.width = a.value("WIDTH").toInt(&ok);
            if (!ok || f.width < 0) error(QStringLiteral("column %1: WIDTH is no width").arg(f.name));
        }
        if (a.hasAttribute("DECIMALS")) {
            f.decimals = a.value("DECIMALS").toInt(&ok);
            if (!ok || f.decimals < 0 || f.decimals > 18)
                error(QStringLiteral("column %1: DECIMALS is no count").arg(f.name));
        }
        // Notes the matching type in c as a side effect, so that the chain below tests and records
        // it in one step.
        auto is = [&](const char* name) {
            if (t != QLatin1String(name)) return false;
            c.type = name;
            return true;
        };
        auto integer = [&](int size, bool isUnsigned) {
            f.type = FieldType::Integer;
            f.byteSize = size;
            f.unsignedInt = isUnsigned;
        };
        if (is("string") || is("string.uni")) {
            f.type = FieldType::String;
            f.wide = t == QLatin1String("string.uni");
            // A width from 1 to 255 gives 1; 0 or anything from 256 up gives 2.
            f.byteSize = f.width > 0 && f.width < 256 ? 1 : 2;
        } else if (is("i1")) integer(1, false);
        else if (is("i2")) integer(2, false);
        else if (is("i4")) integer(4, false);
        else if (is("i8")) integer(8, false);
        else if (is("ui1")) integer(1, true);
        else if (is("ui2")) integer(2, true);
        else if (is("ui4")) integer(4, true);
        else if (is("boolean")) { f.type = FieldType::Boolean; f.byteSize = 2; }
        else if (is("r8")) { f.type = FieldType::Float; f.byteSize = 8; }
        else if (is("fixed") || is("fixedfmt")) { f.type = FieldType::Decimal; f.byteSize = 8; }
        else if (is("date")) { f.type = FieldType::Date; f.byteSize = 4; }
        else if (is("time")) { f.type = FieldType::Time; f.byteSize = 4; }
        else if (is("datetime")) { f.type = FieldType::DateTime; f.byteSize = 8; }
        else if (is("bin.hex")) {
            f.type = f.subtype.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0 ? FieldType::Memo : FieldType::Blob;
            f.byteSize = 4;
        } else
            error(QStringLiteral("unsupported field type %1 in column %2").arg(fieldType).arg(f.name));
        // Compared as written, before text8, since the attributes of the rows are matched by the
        // same spelling.
        if (attrs.contains(attr)) error(QStringLiteral("the attrname %1 occurs twice").arg(attr));
        attrs.insert(attr);
        if (packet.fields.size() == PacketRow::kMaxColumns)
            error(QStringLiteral("more than %1 columns").arg(PacketRow::kMaxColumns));
        attrNames_ += xml_.encode(attr);
        attrNameStart_.append(attrNames_.size());
        packet.fields.append(f);
        columns_.append(c);
        xml_.skipCurrentElement();
    }
    checkNames(packet.fields, source_);
}

void XmlPacketReader::readParams() {
    const XmlScanner& a = xml_;
    if (a.hasAttribute("CHANGE_LOG")) {
        const QString log = a.value("CHANGE_LOG");
        const QStringView text(log);
        // Splits at white space, so "3 1 4" gives three numbers; blanks at the end stop the loop.
        // Whether the numbers make whole entries is checked later by CurrentRows.
        for (qsizetype i = 0; i < text.size();) {
            while (i < text.size() && text[i].isSpace()) ++i;
            qsizetype end = i;
            while (end < text.size() && !text[end].isSpace()) ++end;
            if (end == i) break;
            const QStringView part = text.mid(i, end - i);
            bool ok = false;
            const uint v = part.toUInt(&ok);
            if (!ok) error(QStringLiteral("CHANGE_LOG holds \"%1\", which is no record number").arg(part.left(20)));
            changeLog_.append(v);
            i = end;
        }
    }
    xml_.skipCurrentElement();
}

// A whole number as the writer prints it: an optional '-' and at most 18 digits. Anything
// else goes the slow way, through the text.
bool plainInteger(QByteArrayView raw, qint64& out) {
    qsizetype i = raw.startsWith('-') ? 1 : 0;
    const qsizetype digits = raw.size() - i;
    // 18 digits stay below 10^18 and cannot overflow the sum, so the loop needs no check. A lone
    // '-' has no digits and is refused.
    if (digits < 1 || digits > 18) return false;
    qint64 v = 0;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = raw.startsWith('-') ? -v : v;
    return true;
}

// Reads the ROW elements of one ROWDATA, first by the short way of PlainRow and otherwise
// attribute by attribute. Both ways append to records_, so a second ROWDATA carries on the
// numbering of the first.
void XmlPacketReader::readRows(const DataPacket& packet) {
    const int n = int(packet.fields.size());
    const auto attrName = [&](int f) {
        return QByteArrayView(attrNames_.constData() + attrNameStart_[f], attrNameStart_[f + 1] - attrNameStart_[f]);
    };
    // Writers put a row's attributes in column order: each is first tried as the column after
    // the one before, which reads a row in one pass over the column names; a hash finds the
    // rest, whatever the number of columns.
    QHash<QByteArrayView, int> columnOf;
    columnOf.reserve(n);
    // The keys are views into attrNames_, which does not change while the rows are read.
    for (int f = 0; f < n; ++f) columnOf.insert(attrName(f), f);
    const auto columnNamed = [&](QByteArrayView name, int after) {
        // after is the column of the attribute before, or -1 at the start of a row, so the first
        // guess is column 0.
        if (after + 1 < n && sameName(attrName(after + 1), name)) return after + 1;
        const auto it = columnOf.constFind(name);
        return it == columnOf.constEnd() ? -1 : *it;
    };

    // A row of whole numbers and texts that need no decoding, in rising columns, read as it
    // is scanned: its names are distinct, none is RowState, and no value can be refused.
    // Anything else goes the general way below.
    struct PlainRow : XmlScanner::TagReader {
        const DataPacket& packet;
        const decltype(columnNamed)& columnOf;
        const XmlScanner& xml;
        bool undeclared;
        PacketRow row;
        int last = -1;
        qsizetype previous = 0;  // the values of the row before: rows tend to be alike
        bool taken = false;
        PlainRow(const DataPacket& p, const decltype(columnNamed)& c, const XmlScanner& x, bool u)
            : packet(p), columnOf(c), xml(x), undeclared(u) {}
        bool begin(QByteArrayView element) override {
            if (!named(element, "ROW")) return false;
            row = PacketRow();
            row.setWidth(int(packet.fields.size()));
            row.reserve(previous);
            last = -1;
            return true;
        }
        bool attribute(QByteArrayView name, QByteArrayView value) override {
            const int f = columnOf(name, last);
            // An unknown name gives -1, which is not above last either, so it is refused together
            // with repeated names and columns out of order.
            if (f <= last || named(name, "RowState")) return false;
            last = f;
            const PacketField& field = packet.fields[f];
            if (field.type == FieldType::Integer) {
                qint64 v = 0;
                // An empty value leaves no cell, and the column reads as null.
                if (value.isEmpty()) return true;  // null
                if (!plainInteger(value, v) || !fitsInteger(field, v)) return false;
                row.appendInteger(f, v);
                return true;
            }
            // Without a declared encoding, narrow text still has to go through the code page,
            // which can raise an error; such rows take the general way, as do the remaining field
            // types.
            if (field.type != FieldType::String || (undeclared && !field.wide)) return false;
            const QVariant text(xml.decode(value));
            if (!isNull(text)) row.append(f, text);
            return true;
        }
        void end() override {
            row.squeeze();
            previous = row.cellCount();
            taken = true;
        }
    } plain(packet, columnNamed, xml_, undeclared_);

    QVector<std::pair<int, int>> present;  // column, attribute
    QVector<int> strays;                   // attributes that name no column
    // Both requests last for one token, so they are made anew before every next.
    while (xml_.deferDuplicateCheck("ROW"), xml_.offerTagTo(&plain), next()) {
        if (!named(xml_.name(), "ROW")) { xml_.skipCurrentElement(); continue; }
        if (std::exchange(plain.taken, false)) {
            // The status is 0 because PlainRow refuses a tag that carries RowState.
            records_.append({0, std::move(plain.row)});
            xml_.skipCurrentElement();
            continue;
        }
        const qint64 row = records_.size() + 1;
        const QVector<XmlScanner::Attribute>& attributes = xml_.attributes();
        present.clear();
        strays.clear();
        bool rising = true;
        int last = -1;
        for (int i = 0; i < int(attributes.size()); ++i) {
            const int f = columnNamed(attributes[i].name(), last);
            if (f < 0) {
                strays.append(i);
                continue;
            }
            // One step back clears it for the whole row. While it is true, present is sorted and
            // no column occurs twice.
            rising = rising && f > last;
            last = f;
            present.append({f, i});
        }
        // Names in rising columns are distinct, and none of them is a stray's: only the strays
        // are left to compare, unless the columns came out of order.
        if (attributes.size() > 8) {
            // The scanner has already checked smaller tags. With rising columns and few strays,
            // the pairwise look below takes the place of a set over all names, and checkDuplicates
            // is called to raise the error once a pair was found.
            if (!rising || strays.size() > 8) {
                xml_.checkDuplicates();
            } else {
                for (qsizetype i = 0; i < strays.size(); ++i)
                    for (qsizetype j = 0; j < i; ++j)
                        if (attributes[strays[i]].name() == attributes[strays[j]].name()) xml_.checkDuplicates();
            }
        }
        int status = 0;
        for (const XmlScanner::Attribute& attribute : attributes) {
            if (!named(attribute.name(), "RowState")) continue;
            const QString text = xml_.valueOf(attribute);
            bool ok = false;
            // The range is that of the single status byte in the binary form.
            status = text.toInt(&ok);
            if (!ok || status < 0 || status > 255)
                error(QStringLiteral("row %1: RowState \"%2\" is no status").arg(row).arg(text.left(20)));
        }
        // In column order, so that the first bad value named is the leftmost one.
        if (!rising)
            std::sort(present.begin(), present.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        PacketRow values;
        values.setWidth(n);
        values.reserve(present.size());
        for (const auto& [f, i] : present) {
            const PacketField& field = packet.fields[f];
            const XmlScanner::Attribute& attribute = attributes[i];
            qint64 whole = 0;
            // Plain integers are read from the bytes in place. What this refuses, be it an empty
            // value, a leading '+' or a number out of range, is decoded and judged by value, which
            // raises the error where there is one.
            if (field.type == FieldType::Integer && attribute.plain() && plainInteger(attribute.raw(), whole) &&
                fitsInteger(field, whole)) {
                values.appendInteger(f, whole);
                continue;
            }
            const QVariant v = value(field, columns_[f], xml_.valueOf(attribute), row);
            if (!isNull(v)) values.append(f, v);  // attr="" in a number column
        }
        records_.append({status, std::move(values)});
        xml_.skipCurrentElement();
    }
}

bool parseTimeText(QStringView t, QTime& out) {
    // hh:nn:ss followed by the milliseconds as three digits (a separating point tolerated).
    if (t.size() < 8 || t[2] != u':' || t[5] != u':') return false;
    bool ok1, ok2, ok3;
    // toInt alone would let a sign through, as in +1:05:09; the digit test further down catches
    // that.
    const int h = t.mid(0, 2).toInt(&ok1), m = t.mid(3, 2).toInt(&ok2), s = t.mid(6, 2).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return false;
    QStringView rest = t.mid(8);
    // 13:05:09250 and 13:05:09.250 both mean 250 milliseconds; a fraction of one or two digits is
    // refused by the size test.
    if (!rest.isEmpty() && (rest[0] == u'.' || rest[0] == u',')) rest = rest.mid(1);
    int ms = 0;
    if (!rest.isEmpty()) {
        if (rest.size() != 3) return false;
        for (QChar c : rest) if (!c.isDigit() || c.unicode() > '9') return false;
        ms = rest.toInt();
    }
    for (QChar c : t.mid(0, 8)) if (c != u':' && (c < u'0' || c > u'9')) return false;
    out = QTime(h, m, s, ms);
    // A time such as 25:00:00 passes the digit tests and fails here.
    return out.isValid();
}

bool parseDateText(QStringView t, QDate& out) {
    if (t.size() != 8) return false;
    for (QChar c : t) if (c < u'0' || c > u'9') return false;
    out = QDate(t.mid(0, 4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
    // QDate refuses days that do not exist, such as 20230229.
    return out.isValid() && out.year() >= 1;
}

QVariant XmlPacketReader::value(const PacketField& f, const XmlColumn& c, const QString& raw, qint64 row) const {
    // Does not return, as error raises; the return type lets each case below write it as a return
    // statement.
    auto bad = [&](const char* kind) -> QVariant {
        error(QStringLiteral("row %1, column %2: \"%3\" is not a valid %4")
                  .arg(row).arg(f.name, raw.left(40), QLatin1String(kind)));
    };
    // attr="" in a number, flag or date column holds no value: it reads as null.
    if (raw.isEmpty() && f.type != FieldType::String && f.type != FieldType::Memo && f.type != FieldType::Blob)
        return QVariant();
    switch (f.type) {
    case FieldType::String:
        // Wide text is used as read, while narrow text may still be bytes of the code page.
        return f.wide ? QVariant(raw) : QVariant(text8(raw));
    case FieldType::Memo:
        return QVariant(text8(raw));
    case FieldType::Integer: {
        bool ok = false;
        const qint64 v = raw.toLongLong(&ok);
        if (!ok) return bad("whole number");
        if (!fitsInteger(f, v)) return bad(qPrintable(QLatin1String(c.type) + QStringLiteral(" value")));
        return QVariant(v);
    }
    case FieldType::Boolean:
        if (raw.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return QVariant(true);
        if (raw.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return QVariant(false);
        return bad("boolean");
    case FieldType::Float: {
        bool ok = false;
        const double d = raw.toDouble(&ok);
        if (!ok) return bad("number");
        return QVariant(d);
    }
    case FieldType::Decimal: {
        Decimal d;
        if (!Decimal::parse(raw, d, Decimal::Syntax::Packet)) return bad("fixed-point number");
        return QVariant::fromValue(d);
    }
    case FieldType::Date: {
        QDate d;
        if (!parseDateText(raw, d)) return bad("date");
        return QVariant(d);
    }
    case FieldType::Time: {
        QTime t;
        if (!parseTimeText(raw, t)) return bad("time");
        return QVariant(t);
    }
    case FieldType::DateTime: {
        QDate d;
        // Midnight stands when the text has no T part, so 20240229 alone is a timestamp at 00:00.
        QTime t(0, 0);
        const qsizetype tpos = raw.indexOf(u'T', 0, Qt::CaseInsensitive);
        const QStringView datePart = tpos < 0 ? QStringView(raw) : QStringView(raw).left(tpos);
        if (!parseDateText(datePart, d)) return bad("timestamp");
        if (tpos >= 0 && !parseTimeText(QStringView(raw).mid(tpos + 1), t)) return bad("timestamp");
        return QVariant(QDateTime(d, t));
    }
    case FieldType::Blob: {
        // Line breaks in the value were turned into blanks when the attribute was read, and the
        // strict decoding below would refuse any that stayed.
        QByteArray b64 = raw.toLatin1();
        b64.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return bad("base64 value");
        return QVariant(decoded.decoded);
    }
    }
    return bad("value");
}

// Past a UTF-8 byte-order mark and white space: where an XML packet's '<' stands.
qsizetype xmlStart(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && isXmlSpace(bytes[i])) ++i;
    return i;
}

} // namespace

std::optional<PacketEncoding> packetEncodingOf(const QByteArray& bytes) {
    // Judged by the beginning alone: the magic number is tested first, and a '<' behind the mark
    // and blanks counts as XML without a look at what follows.
    if (bytes.size() >= 4 && std::memcmp(bytes.constData(), kMagic, 4) == 0) return PacketEncoding::Binary;
    const qsizetype i = xmlStart(bytes);
    if (i < bytes.size() && bytes[i] == '<') return PacketEncoding::Xml;
    return std::nullopt;
}

// Nulls take no cell, but width_ counts them, so toVector gives back the full length.
PacketRow::PacketRow(const QVector<QVariant>& values) : width_(int(values.size())) {
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!isNull(values[i])) append(int(i), values[i]);
}

PacketRow::PacketRow(int width, const QVector<Cell>& cells) : width_(width) {
    // The cells have to come in rising column order and below width, as append neither sorts nor
    // checks them.
    slots_.reserve(cells.size());
    for (const Cell& c : cells) append(c.column, c.value);
}

// The kinds kept inline are exactly those whose QVariant comes back the same from the bits.
bool PacketRow::pack(const QVariant& value, Slot& slot) {
    static_assert(sizeof(Slot) == 12);
    const auto put = [&slot](Kind kind, qint64 bits) {
        slot.kind = kind;
        slot.setBits(bits);
        return true;
    };
    switch (value.metaType().id()) {
    // The type has to match exactly, so an int, for example, goes to others_ and comes back as an
    // int and not as a qint64.
    case QMetaType::LongLong: return put(Integer, value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        qint64 bits;
        // Copying the bits keeps -0 and the various NaN values as they were.
        std::memcpy(&bits, &d, sizeof d);
        return put(Float, bits);
    }
    case QMetaType::Bool: return put(Flag, value.toBool());
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        // An invalid date leaves the slot untouched and returns false, so store puts it into
        // others_ like the types without a case here.
        return d.isValid() && put(Day, d.toJulianDay());
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() && put(TimeOfDay, t.msecsSinceStartOfDay());
    }
    default: return false;
    }
}

QVariant PacketRow::unpack(const Slot& slot) const {
    switch (slot.kind) {
    case Integer: return QVariant(slot.bits());
    case Float: {
        const qint64 bits = slot.bits();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case Flag: return QVariant(slot.bits() != 0);
    case Day: return QVariant(QDate::fromJulianDay(slot.bits()));
    case TimeOfDay: return QVariant(QTime::fromMSecsSinceStartOfDay(int(slot.bits())));
    case Other: break;
    }
    // For Other the bits are the index of the value in others_.
    return others_[qsizetype(slot.bits())];
}

// A slot that held another value reuses its place beside, so that edits do not pile up.
void PacketRow::store(Slot& slot, const QVariant& value) {
    // Read before pack, which overwrites both kind and bits.
    const qint64 previous = slot.kind == Other ? slot.bits() : -1;
    if (pack(value, slot)) {
        // The place is emptied but not removed, because other slots refer to others_ by index and
        // would point to the wrong value.
        if (previous >= 0) others_[previous] = QVariant();
        return;
    }
    slot.kind = Other;
    if (previous >= 0) {
        slot.setBits(previous);
        others_[previous] = value;
    } else {
        slot.setBits(others_.size());
        others_.append(value);
    }
}

QVariant PacketRow::valueAt(qsizetype i) const { return unpack(slots_[i]); }

// The column must be above those already held, since the lookups search slots_ as a sorted list.
// width_ is not touched here, so it has to be set apart from this.
void PacketRow::append(int column, const QVariant& value) {
    if (!value.isValid()) return;
    Slot s = makeSlot(column, Other, -1);
    store(s, value);
    slots_.append(s);
}

void PacketRow::appendCellOf(const PacketRow& other, qsizetype i) {
    const Slot& from = other.slots_[i];
    // An inline slot means the same in any row and is copied whole. An index into others_ is good
    // for its own row alone, so the value itself is taken over.
    if (from.kind == Other) {
        append(int(from.column), other.others_[qsizetype(from.bits())]);
        return;
    }
    slots_.append(from);
}

namespace {
template <typename Slots>
auto slotOf(Slots& held, qsizetype column) {
    // Gives the first slot at or after the column, which is also the place to insert when the
    // column has none.
    return std::lower_bound(held.begin(), held.end(), column,
                            [](const auto& s, qsizetype col) { return qsizetype(s.column) < col; });
}
} // namespace

QVariant PacketRow::operator[](qsizetype column) const {
    const auto it = slotOf(slots_, column);
    // A column beyond the width has no slot either and reads as null, without an error.
    return it != slots_.end() && qsizetype(it->column) == column ? unpack(*it) : QVariant();
}

void PacketRow::set(qsizetype column, const QVariant& value) {
    if (column < 0) return;
    if (column > kMaxColumns) throw PlatformError(QStringLiteral("a row holds at most %1 columns").arg(kMaxColumns));
    // The width grows even when the value is null and no cell is stored.
    if (column >= width_) width_ = int(column + 1);
    const auto it = slotOf(slots_, column);
    const bool present = it != slots_.end() && qsizetype(it->column) == column;
    if (isNull(value)) {
        if (!present) return;
        // Lets go of the value before its slot disappears; the place in others_ stays, so that the
        // remaining indexes hold.
        if (it->kind == Other) others_[qsizetype(it->bits())] = QVariant();
        slots_.erase(it);
    } else if (present) {
        store(*it, value);
    } else {
        // Bits of -1 mark a slot with no place in others_ yet, so store adds one if the value
        // needs it. store does not touch slots_, and the iterator is still good for the insert.
        Slot s = makeSlot(int(column), Other, -1);
        store(s, value);
        slots_.insert(it, s);
    }
}

QVector<QVariant> PacketRow::toVector() const {
    QVector<QVariant> values(width_);
    // Relies on every stored column lying below width_, as the vector has just that many places.
    for (const Slot& s : slots_) values[s.column] = unpack(s);
    return values;
}

DataPacket readDataPacket(const QByteArray& bytes, const QString& sourceName, int codePage) {
    if (bytes.isEmpty()) fail(sourceName, QStringLiteral("the file is empty"));
    if (const auto encoding = packetEncodingOf(bytes)) {
        // The reader lives for this one call, while bytes belongs to the caller and outlasts it.
        if (*encoding == PacketEncoding::Binary) return BinReader(bytes, sourceName, codePage).read();
        return XmlPacketReader(bytes, sourceName, codePage).read();
    }
    // Tells a blank file from one of another kind, so that the message fits.
    if (xmlStart(bytes) == bytes.size()) fail(sourceName, QStringLiteral("the file holds only white space"));
    fail(sourceName, QStringLiteral("not a record-set file: neither the binary magic number nor XML at the start"));
}

DataPacket readDataPacketFile(const QString& path, int codePage) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot open the file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so the error has to be asked for afterwards;
    // otherwise a half-read file would be reported as a damaged packet.
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(QStringLiteral("Cannot read the file %1: %2").arg(path, file.errorString()));
    // The path serves as the source name in the messages of the readers.
    return readDataPacket(bytes, path, codePage);
}

} // namespace plat
