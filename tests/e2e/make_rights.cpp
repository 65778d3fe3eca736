// Writes a rights file for the end-to-end test: make-rights FILE BROWSE INSERT EDIT DELETE
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Six counts the program name, the file and the four rights. The exit status is 2 for a wrong
    // count, 1 when building or writing the packet throws, and 0 on success.
    if (argc != 6) {
        std::fprintf(stderr, "usage: make-rights FILE BROWSE INSERT EDIT DELETE\n");
        return 2;
    }
    plat::RightsRecord r;
    r.formName = QStringLiteral("FormItemTree");
    // atoi() gives 0 for text that does not start with a number, so a mistyped right is written as
    // 0 without a message.
    r.browse = std::atoi(argv[2]);
    r.insert = std::atoi(argv[3]);
    r.edit = std::atoi(argv[4]);
    r.del = std::atoi(argv[5]);
    try {
        plat::writeDataPacketFile(QString::fromLocal8Bit(argv[1]), plat::makeRightsPacket({r}),
                                  plat::PacketEncoding::Binary);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-rights: %s\n", e.what());
        return 1;
    }
    return 0;
}
