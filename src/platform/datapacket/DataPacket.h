#pragma once
// Reader and writer of the record-set file format (binary and XML encodings), in which
// the host writes the rights file. Detected from the content: 96 19 E0 BD is binary,
// '<' after optional white space or a UTF-8 byte-order mark is XML.
#include "platform/core/FieldType.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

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

// The current rows (superseded and deleted records left out), in file order.
// Values use the conventions of plat/sql/Value.h (qint64, double, bool, QDate, QTime,
// QDateTime, QString, QByteArray, null = QVariant()).
struct DataPacket {
    QVector<PacketField> fields;
    QVector<QVector<QVariant>> rows;
};

enum class PacketEncoding { Binary, Xml };

// The encoding that the start of the bytes announces; none when neither.
std::optional<PacketEncoding> packetEncodingOf(const QByteArray& bytes);

// Throws PlatformError naming the file (sourceName), the offset or row, and the field.
DataPacket readDataPacket(const QByteArray& bytes, const QString& sourceName, int codePage = 950);
DataPacket readDataPacketFile(const QString& path, int codePage = 950);

QByteArray writeDataPacket(const DataPacket& packet, PacketEncoding encoding, int codePage = 950);
void writeDataPacketFile(const QString& path, const DataPacket& packet, PacketEncoding encoding,
                         int codePage = 950);

// The rows as tab-separated UTF-8 text (what datapacket-dump prints): a line of field names,
// then a line per row. Null \N; integers in decimal; doubles shortest round-trip; booleans
// true/false; dates yyyy-mm-dd, times hh:mm:ss.zzz, timestamps yyyy-mm-ddThh:mm:ss.zzz; binary
// as base64; text through escapeForDump.
QByteArray dataPacketToTsv(const DataPacket& packet);
// The text with nothing a terminal would act on: tab, newline, carriage return and backslash
// as \t, \n, \r, \\; other C0 controls and DEL as \xHH; C1 controls as \uHHHH.
QString escapeForDump(const QString& text);

// The host's rights table as the rights file holds it: one record per form with its four
// rights (whole numbers; QVariant() writes a null). Used by the demo host and the tests.
struct RightsRecord {
    QString formName;
    QVariant browse = 1;
    QVariant insert = 1;
    QVariant edit = 1;
    QVariant del = 1;
};
// Fields Form_name (8-bit string, width 30), S_BROWSE, S_INSERT, S_EDIT, S_DELETE (4-byte integers).
DataPacket makeRightsPacket(const QVector<RightsRecord>& records);

} // namespace plat
