/*
 * Tells from the first bytes whether a record-set file is binary or XML and hands it to the
 * matching reader. readDataPacketFile() loads a file and passes its bytes on to readDataPacket(),
 * with the path as the source name for errors.
 */
#include "DataPacket.h"

#include "BinReader.h"
#include "PacketFormat.h"
#include "XmlPacketReader.h"

#include <QFile>

#include <cstring>

namespace plat {
namespace {

using namespace packet;

// Past a UTF-8 byte-order mark and white space: where an XML packet's '<' stands.
qsizetype xmlStart(const QByteArray& bytes) {
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && isXmlSpace(bytes[i])) ++i;
    return i;
}

} // namespace

std::optional<PacketEncoding> packetEncodingOf(const QByteArray& bytes) {
    // The size is tested first, so that memcmp does not read past a short array.
    if (bytes.size() >= 4 && std::memcmp(bytes.constData(), kMagic, 4) == 0) return PacketEncoding::Binary;
    const qsizetype i = xmlStart(bytes);
    if (i < bytes.size() && bytes[i] == '<') return PacketEncoding::Xml;
    return std::nullopt;
}

DataPacket readDataPacket(const QByteArray& bytes, const QString& sourceName, int codePage) {
    if (bytes.isEmpty()) fail(sourceName, QStringLiteral("the file is empty"));
    // The reader is a temporary that lives until its read() returns, and bytes outlives it.
    if (const auto encoding = packetEncodingOf(bytes)) {
        if (*encoding == PacketEncoding::Binary) return BinReader(bytes, sourceName, codePage).read();
        return XmlPacketReader(bytes, sourceName, codePage).read();
    }
    // Reached too when a byte-order mark stands alone or before white space.
    if (xmlStart(bytes) == bytes.size()) fail(sourceName, QStringLiteral("the file holds only white space"));
    fail(sourceName, QStringLiteral("not a record-set file: neither the binary magic number nor XML at the start"));
}

DataPacket readDataPacketFile(const QString& path, int codePage) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("無法開啟檔案 %1, 其中的資料沒有讀取. 請系統管理員確認檔案存在並且可以讀取.").arg(path),
                            QStringLiteral("Cannot open the file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() hands back what it got even when reading failed, so without this check a partial
    // file would go to the reader.
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(QStringLiteral("無法讀取檔案 %1, 其中的資料沒有讀取. 請系統管理員檢查這個檔案.").arg(path),
                            QStringLiteral("Cannot read the file %1: %2").arg(path, file.errorString()));
    return readDataPacket(bytes, path, codePage);
}

} // namespace plat
