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
// per record at two bits each, which a value per column would turn into gigabytes.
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
    PacketRow(int width, QVector<Cell> cells) : cells_(std::move(cells)), width_(width) {}

    qsizetype size() const { return width_; }  // the columns the row spans, null or not
    QVariant operator[](qsizetype column) const;  // null where the row holds no value
    void set(qsizetype column, const QVariant& value);  // a null removes the value; widens as needed
    QVector<QVariant> toVector() const;
    const QVector<Cell>& cells() const { return cells_; }

private:
    QVector<Cell> cells_;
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
