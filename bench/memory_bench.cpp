// The memory a load of 10,000 PROD_ITEM rows of 34 columns holds, per row:
//   CDS_PDITEM opened through its provider          (ours)
//   QSqlQueryModel over QIBASE, every row fetched   (Qt's SQL module)
//   the output message buffers copied as fetched    (the raw Firebird API)
// The counter bytes_per_row is the heap in use after the load, minus before it, over the
// rows; what each side holds stays alive until the second reading. ASCII data, as Qt's
// driver cannot carry code page 950. Times are not the point here (the rounds of the other
// suites compare those).
#include "BenchData.h"
#include "QtSqlPeer.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <malloc.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRows = 10000;
const char* const kSelect = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID";
const char* const kSelectRaw = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = ? ORDER BY PD_ITEMID";

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    Fixture() { benchdata::seedProdItems(db.params(), kRows, benchdata::asciiGridRow); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Every arena's chunks in use and the blocks mapped on their own (large arrays).
double heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// load() fills what release() frees; one untimed load first, so that the engine's caches,
// the statement and the drivers' first-use allocations are in place before any reading.
template <class Load, class Release>
void perRow(benchmark::State& state, Load load, Release release) {
    if (load() != kRows) throw std::runtime_error("wrong row count");
    release();
    double held = 0;
    for (auto _ : state) {
        const double before = heapInUse();
        if (load() != kRows) state.SkipWithError("wrong row count");
        held += heapInUse() - before;
        release();
    }
    state.counters["bytes_per_row"] = held / double(state.iterations()) / kRows;
}

void BM_MemoryRecordSet(benchmark::State& state) {
    benchdata::PdItemRecordSet rs(fixture().db.params(), kSelect);
    perRow(state, [&] {
        rs.cds.open();
        return rs.cds.recordCount();
    }, [&] { rs.cds.close(); });
}
BENCHMARK(BM_MemoryRecordSet)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MemoryQtQueryModel(benchmark::State& state) {
    {
        QSqlDatabase db = qtpeer::open(fixture().db.params(), QStringLiteral("memory"));
        QSqlQueryModel model;
        perRow(state, [&] {
            QSqlQuery q(db);
            q.prepare(QString::fromLatin1(kSelect));
            q.bindValue(QStringLiteral(":GRP"), QStringLiteral("G1"));
            if (!q.exec()) throw std::runtime_error("the Qt peer's select failed");
            model.setQuery(std::move(q));
            while (model.canFetchMore()) model.fetchMore();
            return int(model.rowCount());
        }, [&] { model.clear(); });
    }
    qtpeer::close(QStringLiteral("memory"));
}
BENCHMARK(BM_MemoryQtQueryModel)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MemoryRawBuffers(benchmark::State& state) {
    using namespace Firebird;
    rawfb::RawFirebird raw(fixture().db.params());
    ITransaction* t0 = raw.beginRead();
    IStatement* stmt = raw.prepare(t0, kSelectRaw);
    t0->commit(&raw.status());
    IMessageMetadata* in = stmt->getInputMetadata(&raw.status());
    IMessageMetadata* out = stmt->getOutputMetadata(&raw.status());
    std::vector<unsigned char> inBuf(in->getMessageLength(&raw.status()));
    const size_t outLength = out->getMessageLength(&raw.status());
    rawfb::bindParam(rawfb::MessageLayout(raw.status(), in), inBuf.data(), 0, QStringLiteral("G1"));
    rawfb::FetchedMessages rows;
    perRow(state, [&] {
        rows = rawfb::fetchAll(raw, stmt, in, inBuf, out, outLength, size_t(kRows));
        return int(rows.size());
    }, [&] { rows = rawfb::FetchedMessages(); });
    in->release();
    out->release();
}
BENCHMARK(BM_MemoryRawBuffers)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv, [] { fixture(); });
}
