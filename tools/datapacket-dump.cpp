// datapacket-dump [--codepage N] FILE: the current records of a record-set file as
// tab-separated UTF-8 text on standard output.
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/core/Errors.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {
// Asked for (--help): on stdout, exit 0; after an option it does not know: on stderr, exit 2.
int usage(std::FILE* out = stderr) {
    std::fputs("usage: datapacket-dump [--codepage N] FILE\n"
               "       datapacket-dump --help | --version\n",
               out);
    if (out == stdout)
        std::fputs("Prints the current records of a record-set file (the format of the rights file\n"
                   "Power.dat) as tab-separated UTF-8 text: a header line of the field names, then\n"
                   "one line per record. Control characters are written as escapes, never raw.\n"
                   "--codepage N reads the file's texts in code page N (default 950).\n",
                   out);
    return out == stdout ? 0 : 2;
}
}

// Arguments are handled left to right, so --help or --version takes effect only if nothing before
// it was rejected. Exit status 2 means a bad command line, 1 a failed read or write.
int main(int argc, char** argv) {
    int codePage = 950;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return usage(stdout);
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("datapacket-dump " BRISOLT_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--codepage") == 0) {
            // Steps onto the value so the loop does not take it for the path; a trailing
            // --codepage has none and ends in usage.
            if (++i >= argc) return usage();
            bool ok = false;
            codePage = QString::fromLocal8Bit(argv[i]).toInt(&ok);
            if (!ok || codePage <= 0) return usage();
        } else if (std::strncmp(argv[i], "--codepage=", 11) == 0) {
            bool ok = false;
            // 11 is the length of "--codepage=": "--codepage=936" leaves "936", while a bare
            // "--codepage=" leaves empty text, which toInt rejects.
            codePage = QString::fromLocal8Bit(argv[i] + 11).toInt(&ok);
            if (!ok || codePage <= 0) return usage();
        } else if (!path && (argv[i][0] != '-' || argv[i][1] == '\0')) {
            // A lone "-" is taken as a file name too. A second path ends in usage, because path is
            // already set.
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();
    try {
        // The packet is complete before any output starts, so a file that cannot be read leaves
        // stdout empty.
        const plat::DataPacket packet = plat::readDataPacketFile(QString::fromLocal8Bit(path), codePage);
        const bool written = plat::writeDataPacketTsv(packet, [](const QByteArray& line) {
            return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
        });
        // stdout is buffered, so fwrite can succeed on a full disk and the error show only at the
        // flush; without this check the exit status would be 0.
        if (!written || std::fflush(stdout) != 0) {
            std::fputs("datapacket-dump: cannot write the output\n", stderr);
            return 1;
        }
    } catch (const std::exception& e) {
        // The text may quote the file's bytes (names, values) and the path.
        const QString line = plat::escapeForDump(QString::fromUtf8(e.what()));
        std::fprintf(stderr, "datapacket-dump: %s\n", line.toUtf8().constData());
        return 1;
    }
    return 0;
}
