#pragma once
// Reader of the record-set file format (binary and XML encodings), in which the host
// writes the rights file. Detected from the content: 96 19 E0 BD is binary,
// '<' after optional white space or a UTF-8 byte-order mark is XML.
#include "platform/core/FieldType.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

#include <initializer_list>

namespace plat {

struct PacketField {
    QString name;
    FieldType type = FieldType::String;
    int width = 0;            // characters (8-bit strings), bytes (UTF-16 strings)
    int byteSize = 0;         // size in the binary descriptor
    bool wide = false;        // UTF-16 string
    bool unsignedInt = false;
    QString subtype;          // "Money", "Text", "Autoinc", ...
    bool required = false;
    bool readOnly = false;
    int decimals = 0;
};

// One row. Only its non-null values are kept: a file may hold thousands of null columns
// per record at two bits each, which a value per column would turn into gigabytes. A whole
// number, float, flag, date, time or empty text is held in 12 bytes with its column; anything
// else as a QVariant beside, so that a file of millions of numbers costs little more than its size.
class PacketRow {
public:
    struct Cell {
        int column;
        QVariant value;
    };
    PacketRow() = default;
    PacketRow(std::initializer_list<QVariant> values) : PacketRow(QVector<QVariant>(values)) {}
    PacketRow(const QVector<QVariant>& values);  // NOLINT: rows are written as lists of values
    // cells: non-null values in rising column order, all below width.
    PacketRow(int width, const QVector<Cell>& cells);

    static constexpr int kMaxColumns = (1 << 29) - 1;
    qsizetype size() const { return width_; }  // the columns the row spans, null or not
    QVariant operator[](qsizetype column) const;  // null where the row holds no value
    // A null removes the value; widens as needed, up to kMaxColumns (PlatformError past it).
    void set(qsizetype column, const QVariant& value);
    QVector<QVariant> toVector() const;

    // The values held, in rising column order.
    qsizetype cellCount() const { return slots_.size(); }
    int columnAt(qsizetype i) const { return slots_[i].column; }
    QVariant valueAt(qsizetype i) const;
    void setValueAt(qsizetype i, const QVariant& value) { store(slots_[i], value); }
    // For a reader building the row: a value in a column past all held (an invalid one is left out).
    void reserve(qsizetype cells) { slots_.reserve(cells); }
    void squeeze() { slots_.squeeze(); }
    void append(int column, const QVariant& value);
    void appendInteger(int column, qint64 value) { slots_.append(makeSlot(column, Integer, value)); }
    // Copies cell i of another row, where its column is past all held.
    void appendCellOf(const PacketRow& other, qsizetype i);
    void setWidth(int width) { width_ = width; }
    // What the row holds on the heap (not its own object), as glibc's malloc hands it out.
    qint64 heldBytes() const;

private:
    // An empty text (a file may hold millions) is a kind of its own, so it costs no QVariant.
    enum Kind : quint8 { Integer, Float, Flag, Day, TimeOfDay, EmptyText, Other };
    // 12 bytes: the column and the kind share a word.
    struct Slot {
        quint32 column : 29;
        quint32 kind : 3;
        quint32 low, high;  // the value; for Other its index in others_
        qint64 bits() const { return qint64(quint64(high) << 32 | low); }
        void setBits(qint64 v) { low = quint32(quint64(v)); high = quint32(quint64(v) >> 32); }
    };
    static Slot makeSlot(int column, Kind kind, qint64 bits) {
        Slot s{quint32(column), kind, 0, 0};
        s.setBits(bits);
        return s;
    }
    static bool pack(const QVariant& value, Slot& slot);
    QVariant unpack(const Slot& slot) const;
    void store(Slot& slot, const QVariant& value);

    QVector<Slot> slots_;
    QVector<QVariant> others_;
    int width_ = 0;
};

// The current rows (superseded and deleted records left out), in file order.
// Values use the conventions of plat/sql/Value.h (qint64, double, bool, QDate, QTime,
// QDateTime, QString, QByteArray, null = QVariant()).
struct DataPacket {
    QVector<PacketField> fields;
    QVector<PacketRow> rows;
};

enum class PacketEncoding { Binary, Xml };

// The encoding that the start of the bytes announces; none when neither.
std::optional<PacketEncoding> packetEncodingOf(const QByteArray& bytes);

// Throws PlatformError naming the file (sourceName), the offset or row, and the field.
DataPacket readDataPacket(const QByteArray& bytes, const QString& sourceName, int codePage = 950);
DataPacket readDataPacketFile(const QString& path, int codePage = 950);

} // namespace plat
