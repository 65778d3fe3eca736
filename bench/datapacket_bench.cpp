// Loading a rights file of 1,000 and 10,000 records and looking up one right, in both
// encodings (no database statement is involved: the peer is the bare XML pass):
//   readDataPacket on the binary file            the whole decode into fields and rows
//   readDataPacket on the XML file               vs  a bare QXmlStreamReader pass over the same
//                                                    bytes that only touches every attribute
//   the look-up of FormItemTree (last record) on a loaded packet
#include "platform/recordset/DataPacket.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QXmlStreamReader>
#include <map>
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
BENCHMARK(BM_LookUpOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
