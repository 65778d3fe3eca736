#pragma once
// The XML encoding's reader. Internal to platform/datapacket.
#include "XmlScanner.h"

#include <utility>

namespace plat::packet {

struct XmlColumn {
    const char* type = "";  // lower-case fieldtype
};

class XmlPacketReader {
public:
    XmlPacketReader(const QByteArray& bytes, const QString& source, int codePage)
        : bytes_(bytes), source_(source), codePage_(codePage), xml_(source), budget_(bytes.size(), source) {
        xml_.setBudget(&budget_);
        budget_.setPlace([this] { return QStringLiteral("line %1").arg(xml_.lineNumber()); });
    }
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
    void addRecord(int status, PacketRow row);
    QVariant value(const PacketField& f, const XmlColumn& c, const QString& raw, qint64 row) const;

    const QByteArray& bytes_;
    QByteArray converted_;  // the text in UTF-8 when the file declares another code page
    QString source_;
    int codePage_;
    bool undeclared_ = false;
    XmlScanner xml_;
    QVector<XmlColumn> columns_;
    QByteArray attrNames_;             // every column's attrname in the text's bytes, back to back
    QVector<qsizetype> attrNameStart_;  // where each begins, and the end of the last
    QVector<quint32> changeLog_;
    // Every stored record and its status, in file order.
    QVector<PacketRow> records_;
    QVector<quint8> statuses_;
    MemoryBudget budget_;
    // A column: its field, its type, its name in the look-ups and their tables.
    static constexpr qint64 kFieldBytes = 192;
};

} // namespace plat::packet
