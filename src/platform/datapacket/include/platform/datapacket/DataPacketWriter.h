#pragma once
// The writers of the record-set file and its text dump: for the host, the tools and the
// tests, never linked into the library.
#include "DataPacket.h"

#include <functional>

namespace plat {

QByteArray writeDataPacket(const DataPacket& packet, PacketEncoding encoding, int codePage = 950);
void writeDataPacketFile(const QString& path, const DataPacket& packet, PacketEncoding encoding,
                         int codePage = 950);

// The rows as tab-separated UTF-8 text (what datapacket-dump prints): a line of field names,
// then a line per row. Null \N; integers in decimal; doubles shortest round-trip; booleans
// true/false; dates yyyy-mm-dd, times hh:mm:ss.zzz, timestamps yyyy-mm-ddThh:mm:ss.zzz; binary
// as base64; text through escapeForDump.
QByteArray dataPacketToTsv(const DataPacket& packet);
// The same a line at a time, each with its newline, so that a large dump is never held whole;
// false from write stops it and is returned.
bool writeDataPacketTsv(const DataPacket& packet, const std::function<bool(const QByteArray&)>& write);
// The text with nothing a terminal would act on or a reader not see: tab, newline, carriage
// return and backslash as \t, \n, \r, \\; other C0 controls and DEL as \xHH; C1 controls,
// format characters (Cf), line and paragraph separators and lone surrogates as \uHHHH, a
// format character past U+FFFF as \u{HHHHH}.
QString escapeForDump(const QString& text);

} // namespace plat
