// Any bytes given to the reader end in a packet or a PlatformError. A packet read from
// them is written in both encodings and must read back with the same shape.
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/core/Errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_datapacket: %s\n", what);
        std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    plat::DataPacket packet;
    try {
        packet = plat::readDataPacket(bytes, QStringLiteral("fuzz"));
    } catch (const plat::PlatformError&) {
        return 0;
    }
    (void)plat::dataPacketToTsv(packet);
    for (auto encoding : {plat::PacketEncoding::Binary, plat::PacketEncoding::Xml}) {
        QByteArray written;
        try {
            written = plat::writeDataPacket(packet, encoding);
        } catch (const plat::PlatformError&) {
            continue;  // a value this encoding cannot hold
        }
        plat::DataPacket again;
        try {
            again = plat::readDataPacket(written, QStringLiteral("rewritten"));
        } catch (const plat::PlatformError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            check(false, "the writer produced a file the reader refuses");
        }
        check(again.fields.size() == packet.fields.size(), "the field count changed");
        check(again.rows.size() == packet.rows.size(), "the row count changed");
    }
    return 0;
}
