// Loading a rights file of 1,000 and 10,000 records and looking up one right, in both
// encodings (no database statement is involved: the peers are bare passes over the bytes):
//   readDataPacket on the binary file            vs  a bare walk over the same bytes that
//                                                    decodes nothing
//   readDataPacket on the XML file               vs  a bare QXmlStreamReader pass over the same
//                                                    bytes that only touches every attribute
//   the look-up of FormItemTree (last record) on a loaded packet
// and, at N and 10N, the shapes whose cost once grew faster than their size: a binary file
// of all-null int32 columns x 2,000 records (6,553 and 65,535 columns: 3.4 and 33.7 MB) and
// an XML file of int32 columns x 40 rows with every value present (7,000 and 70,000
// columns: 2.9 and 29 MB), with the peak memory of one read beside the file's size;
// the same shapes as rights files (Form_name and the four rights first, FormItemTree the
// first record) loaded as the window loads them, into CDS_Power, and looked up with
// PowerValue.
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/recordset/ClientDataSet.h"
#include "data/PowerValue.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstring>
#include <malloc.h>
#include <map>
#include <tuple>
#include <vector>
#include <utility>

namespace {

const QByteArray& rightsFile(plat::PacketEncoding encoding, int count = 10000) {
    static std::map<std::pair<int, int>, QByteArray> files;
    QByteArray& f = files[{int(encoding), count}];
    if (f.isEmpty()) {
        QVector<plat::RightsRecord> records;
        for (int i = 1; i < count; ++i)
            records.append({QStringLiteral("Form%1").arg(i, 5, 10, QLatin1Char('0')), i % 2, 1, i % 3, 0});
        records.append({QStringLiteral("FormItemTree"), 1, 1, 1, 1});  // the worst case: found last
        f = plat::writeDataPacket(plat::makeRightsPacket(records), encoding);
    }
    return f;
}

qint64 lookUp(const plat::DataPacket& p, const QString& form, int column) {
    for (const auto& row : p.rows)
        if (row[0].toString() == form) return row[column].toLongLong();
    return 0;
}

void loadAndLookUp(benchmark::State& state, plat::PacketEncoding encoding) {
    const QByteArray& bytes = rightsFile(encoding, int(state.range(0)));
    const QString form = QStringLiteral("FormItemTree");
    for (auto _ : state) {
        const plat::DataPacket p = plat::readDataPacket(bytes, QStringLiteral("Power.dat"));
        benchmark::DoNotOptimize(lookUp(p, form, 1));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["file_bytes"] = double(bytes.size());
}

void BM_LoadBinary(benchmark::State& state) { loadAndLookUp(state, plat::PacketEncoding::Binary); }
void BM_LoadXml(benchmark::State& state) { loadAndLookUp(state, plat::PacketEncoding::Xml); }

void BM_XmlBareTokenPass(benchmark::State& state) {
    const QByteArray& bytes = rightsFile(plat::PacketEncoding::Xml, int(state.range(0)));
    for (auto _ : state) {
        QXmlStreamReader xml(bytes);
        qsizetype chars = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement)
                for (const auto& a : xml.attributes()) chars += a.value().size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The binary file walked without decoding: descriptors, then per record its status bytes
// and values, the name compared as bytes and the right read where the name matches. A peer
// for the binary load, which no database statement is part of either.
qint64 bareBinaryPass(const QByteArray& file, const QByteArray& form) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.constData());
    const auto u16 = [&](qsizetype at) { return unsigned(b[at]) | unsigned(b[at + 1]) << 8; };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    const auto uint = [&](qsizetype at, unsigned size) {
        quint64 v = 0;
        for (unsigned i = 0; i < size; ++i) v |= quint64(b[at + i]) << (8 * i);
        return v;
    };
    const auto skipProperty = [&](qsizetype at) {
        at += 1 + b[at];
        const unsigned size = u16(at), type = u16(at + 2);
        at += 4;
        if (type & 0x80) return at + 4 + qsizetype(u32(at)) * size;
        if (type & 0x40) return at + size + qsizetype(uint(at, size));
        return at + size;
    };
    const unsigned fields = u16(12);
    const quint32 records = u32(14);
    std::vector<unsigned> sizes(fields), types(fields);
    qsizetype at = 24;
    for (unsigned f = 0; f < fields; ++f) {
        at += 1 + b[at];
        sizes[f] = u16(at);
        types[f] = u16(at + 2);
        const unsigned props = u16(at + 6);
        at += 8;
        for (unsigned p = 0; p < props; ++p) at = skipProperty(at);
    }
    at = u16(22);
    qint64 found = 0;
    for (quint32 r = 0; r < records; ++r) {
        ++at;   // record status
        const unsigned char* status = b + at;
        at += (fields + 3) / 4;
        bool match = false;
        for (unsigned f = 0; f < fields; ++f) {
            if ((status[f / 4] >> (2 * (f % 4)) & 3) != 0) continue;
            if (types[f] & 0x40) {
                const qsizetype len = qsizetype(uint(at, sizes[f]));
                at += sizes[f];
                if (f == 0) match = len == form.size() && std::memcmp(b + at, form.constData(), size_t(len)) == 0;
                at += len;
            } else {
                if (f == 1 && match) found = qint64(uint(at, sizes[f]));
                at += sizes[f];
            }
        }
    }
    return found;
}

void BM_BinaryBarePass(benchmark::State& state) {
    const QByteArray& bytes = rightsFile(plat::PacketEncoding::Binary, int(state.range(0)));
    const QByteArray form("FormItemTree");
    for (auto _ : state) benchmark::DoNotOptimize(bareBinaryPass(bytes, form));
    if (bareBinaryPass(bytes, form) != 1) state.SkipWithError("the walk missed the record");
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Columns C1..Cn of int32, after the rights file's five fields when withRights (FormItemTree
// with every right, then Form1.. with none). The binary file's C columns are all null, byte
// by byte from the format (its descriptors take more than the header's 16-bit first-record
// offset can point past, so the writer refuses it); the XML file's rows hold every value,
// written by the writer.
const QByteArray& wideFile(plat::PacketEncoding encoding, int columns, int rows, bool withRights = false) {
    static std::map<std::tuple<int, int, int, bool>, QByteArray> files;
    QByteArray& f = files[{int(encoding), columns, rows, withRights}];
    if (!f.isEmpty()) return f;
    const int rightsFields = withRights ? 5 : 0;
    const auto formName = [](int r) {
        return r == 0 ? QByteArray("FormItemTree") : "Form" + QByteArray::number(r).rightJustified(5, '0');
    };
    if (encoding == plat::PacketEncoding::Binary) {
        auto put = [&](quint64 v, int width) {
            for (int i = 0; i < width; ++i) f.append(char((v >> (8 * i)) & 0xFF));
        };
        const int fields = rightsFields + columns;
        f.append("\x96\x19\xE0\xBD", 4);
        put(1, 4), put(24, 4), put(quint64(fields), 2), put(quint64(rows), 4), put(3, 4), put(0, 2);
        if (withRights) {
            put(9, 1), f.append("Form_name"), put(1, 2), put(0x49, 2), put(0, 2), put(1, 2);
            put(5, 1), f.append("WIDTH"), put(2, 2), put(2, 2), put(30, 2);
            for (const char* name : {"S_BROWSE", "S_INSERT", "S_EDIT", "S_DELETE"})
                put(std::strlen(name), 1), f.append(name), put(4, 2), put(1, 2), put(0, 2), put(0, 2);
        }
        for (int c = 1; c <= columns; ++c) {
            const QByteArray name = "C" + QByteArray::number(c);
            put(quint64(name.size()), 1);
            f.append(name);
            put(4, 2), put(1, 2), put(0, 2), put(0, 2);  // size, type int, attributes, properties
        }
        put(0, 2);  // data-set properties
        QByteArray status((fields + 3) / 4, '\x55');  // every field null ...
        if (withRights) status[0] = '\0', status[1] = '\x54';   // ... but the rights fields
        for (int r = 0; r < rows; ++r) {
            f.append('\0').append(status);
            if (!withRights) continue;
            const QByteArray name = formName(r);
            put(quint64(name.size()), 1), f.append(name);
            for (int i = 0; i < 4; ++i) put(r == 0 ? 1 : 0, 4);
        }
        return f;
    }
    plat::DataPacket p;
    if (withRights) {
        const QVector<plat::RightsRecord> first = {{QStringLiteral("FormItemTree")}};
        p.fields = plat::makeRightsPacket(first).fields;
    }
    QVector<plat::PacketRow::Cell> cells;
    for (int c = 1; c <= columns; ++c) {
        plat::PacketField field;
        field.name = QStringLiteral("C%1").arg(c);
        field.type = plat::FieldType::Integer;
        field.byteSize = 4;
        p.fields.append(field);
        cells.append({rightsFields + c - 1, QVariant(qint64(c % 10))});
    }
    for (int r = 0; r < rows; ++r) {
        QVector<plat::PacketRow::Cell> row;
        if (withRights) {
            const qint64 right = r == 0 ? 1 : 0;
            row = {{0, QString::fromLatin1(formName(r))}, {1, right}, {2, right}, {3, right}, {4, right}};
        }
        p.rows.append(plat::PacketRow(rightsFields + columns, row + cells));
    }
    f = plat::writeDataPacket(p, encoding);
    return f;
}

qint64 statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak resident memory while f runs, above what was resident before, in MB (Linux:
// writing 5 to clear_refs resets the peak). Freed memory goes back first so that it is not
// reused unseen.
template <typename F>
double peakMegabytes(F&& f) {
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return -1;
    reset.close();
    const qint64 before = statusKb("VmRSS:");
    f();
    return double(statusKb("VmHWM:") - before) / 1024.0;
}

void loadWide(benchmark::State& state, plat::PacketEncoding encoding, int rows) {
    const QByteArray& bytes = wideFile(encoding, int(state.range(0)), rows);
    for (auto _ : state) benchmark::DoNotOptimize(plat::readDataPacket(bytes, QStringLiteral("Power.dat")).rows.size());
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["file_MB"] = double(bytes.size()) / (1024.0 * 1024.0);
    qsizetype read = -1;
    state.counters["peak_MB"] = peakMegabytes([&] { read = plat::readDataPacket(bytes, QStringLiteral("Power.dat")).rows.size(); });
    if (read != rows) state.SkipWithError("wrong rows");
}

void BM_LoadWideNullBinary(benchmark::State& state) { loadWide(state, plat::PacketEncoding::Binary, 2000); }
void BM_LoadWideXml(benchmark::State& state) { loadWide(state, plat::PacketEncoding::Xml, 40); }

// The window's path: the file read into CDS_Power and one right looked up, the record set
// alive while the memory is taken.
int loadPowerAndLookUp(const QString& path) {
    plat::ClientDataSet power(QStringLiteral("CDS_Power"));
    power.loadFromFile(path);
    return appdata::PowerValue(power, QStringLiteral("FormItemTree"), QStringLiteral("S_DELETE"));
}

void loadPower(benchmark::State& state, plat::PacketEncoding encoding, int rows) {
    const QByteArray& bytes = wideFile(encoding, int(state.range(0)), rows, true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the rights file");
        return;
    }
    file.close();
    for (auto _ : state) benchmark::DoNotOptimize(loadPowerAndLookUp(path));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["file_MB"] = double(bytes.size()) / (1024.0 * 1024.0);
    int right = -1;
    state.counters["peak_MB"] = peakMegabytes([&] { right = loadPowerAndLookUp(path); });
    if (right != 1) state.SkipWithError("the look-up missed the right");
}

void BM_PowerWideNullBinary(benchmark::State& state) { loadPower(state, plat::PacketEncoding::Binary, 2000); }
void BM_PowerWideXml(benchmark::State& state) { loadPower(state, plat::PacketEncoding::Xml, 40); }

void BM_LookUpOnly(benchmark::State& state) {
    const plat::DataPacket p = plat::readDataPacket(rightsFile(plat::PacketEncoding::Binary), QStringLiteral("Power.dat"));
    const QString form = QStringLiteral("FormItemTree");
    for (auto _ : state) benchmark::DoNotOptimize(lookUp(p, form, 1));
}

void BM_WriteBinary(benchmark::State& state) {
    const plat::DataPacket p = plat::readDataPacket(rightsFile(plat::PacketEncoding::Binary), QStringLiteral("Power.dat"));
    for (auto _ : state) benchmark::DoNotOptimize(plat::writeDataPacket(p, plat::PacketEncoding::Binary));
}

void BM_WriteXml(benchmark::State& state) {
    const plat::DataPacket p = plat::readDataPacket(rightsFile(plat::PacketEncoding::Binary), QStringLiteral("Power.dat"));
    for (auto _ : state) benchmark::DoNotOptimize(plat::writeDataPacket(p, plat::PacketEncoding::Xml));
}

BENCHMARK(BM_LoadBinary)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXml)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlBareTokenPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryBarePass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWideNullBinary)->Arg(6553)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWideXml)->Arg(7000)->Arg(70000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerWideNullBinary)->Arg(6553)->Arg(65530)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PowerWideXml)->Arg(7000)->Arg(70000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookUpOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
