// The client record set next to the raw Firebird API doing the same statements:
//   open of 10,000 PROD_ITEM rows into CDS_PDITEM     vs  the same SELECT fetched raw
//   one edit-post-apply of a single row               vs  the same UPDATE (every old value
//                                                         matched) in its own transaction
#include "BenchData.h"
#include "Rounds.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/PdItemFields.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/core/CodePage.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>
#include <stdexcept>
#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 10000;
const char* const kSelect = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID";
const char* const kSelectRaw = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = ? ORDER BY PD_ITEMID";

using FieldDefs = plat::FieldDefs;

// Every column has a value, so the apply's row match is one text of "=" terms.
QVector<QVariant> seedRow(int i) {
    QVector<QVariant> v;
    const FieldDefs& f = appdata::PdItemFields();
    for (int c = 0; c < f.size(); ++c) {
        switch (f[c].type) {
        case plat::FieldType::Float: v.append(double(i % 97) + c / 4.0); break;
        case plat::FieldType::Integer: v.append(qint64(99)); break;
        default: {
            // As a real row: a Chinese name and tax kind, ASCII codes, flags and dates.
            const QString& n = f[c].name;
            QString s;
            if (n == QLatin1String("PD_ITEMID")) s = QStringLiteral("I%1").arg(i, 6, 10, QLatin1Char('0'));
            else if (n == QLatin1String("PD_GRPID")) s = QStringLiteral("G1");
            else if (n == QLatin1String("PD_ITEMNAME")) s = QStringLiteral("小類名稱%1").arg(i % 1000);
            else if (n == QLatin1String("TAX_KIND")) s = QStringLiteral("應稅");
            else if (n.endsWith(QLatin1String("_DATE"))) s = QStringLiteral("2026/12/22");
            else if (f[c].size <= 1) s = QStringLiteral("N");
            else s = QStringLiteral("C%1").arg(i % 1000);
            v.append(s);
        }
        }
    }
    return v;
}

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    Fixture() { benchdata::seedProdItems(db.params(), kRows, seedRow); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The raw side waits on locks as long as a connection setting does by default, not the test database.
constexpr int kRawLockTimeout = 10;

// ---- open -------------------------------------------------------------------------------

void BM_OpenRecordSet(benchmark::State& state) {
    Fixture& fx = fixture();
    benchdata::PdItemRecordSet rs(fx.db.params(), kSelect);
    plat::ClientDataSet& cds = rs.cds;
    for (auto _ : state) {
        cds.close();
        cds.open();
        if (cds.recordCount() != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenRecordSet)->Unit(benchmark::kMillisecond);

// The SQL layer alone (the record set's source), to tell its share from the record set's.
void BM_OpenPlainQuery(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlQuery q(&conn, QStringLiteral("SQL_PDITEM"));
    q.setSql(QString::fromLatin1(kSelect));
    q.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
    for (auto _ : state) {
        q.close();
        q.open();
        if (q.rowCount() != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenPlainQuery)->Unit(benchmark::kMillisecond);

void BM_OpenRawApi(benchmark::State& state) {
    Fixture& fx = fixture();
    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    ITransaction* t0 = raw.begin();
    IStatement* stmt = raw.attachment()->prepare(&raw.status(), t0, 0, kSelectRaw, 3,
        IStatement::PREPARE_PREFETCH_METADATA);
    t0->commit(&raw.status());
    IMessageMetadata* in = stmt->getInputMetadata(&raw.status());
    IMessageMetadata* out = stmt->getOutputMetadata(&raw.status());
    std::vector<unsigned char> inBuf(in->getMessageLength(&raw.status()));
    const unsigned outLen = out->getMessageLength(&raw.status());
    rawfb::bindParam(rawfb::MessageLayout(raw.status(), in), inBuf.data(), 0, QStringLiteral("G1"));
    for (auto _ : state) {
        const rawfb::FetchedMessages rows = rawfb::fetchAll(raw, stmt, in, inBuf, out, outLen, size_t(kRows));
        if (rows.size() != size_t(kRows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.bytes.data());
    }
    in->release();
    out->release();
    stmt->free(&raw.status());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenRawApi)->Unit(benchmark::kMillisecond);

// ---- one edit-post-apply ----------------------------------------------------------------

void BM_EditPostApply(benchmark::State& state) {
    Fixture& fx = fixture();
    benchdata::PdItemRecordSet rs(fx.db.params(), kSelect);
    plat::ClientDataSet& cds = rs.cds;
    cds.open();
    cds.locate(QStringLiteral("PD_ITEMID"), QStringLiteral("I005000"));
    const QString names[2] = {QStringLiteral("甲名"), QStringLiteral("乙名")};
    int k = 0;
    for (auto _ : state) {
        cds.edit();
        cds.setAsString(QStringLiteral("PD_ITEMNAME"), names[k++ & 1]);
        cds.post();
        if (cds.applyUpdates(0) != 0) state.SkipWithError("apply refused");
    }
}
BENCHMARK(BM_EditPostApply)->Unit(benchmark::kMicrosecond);

// The same UPDATE straight through the SQL layer, to tell its share from the record set's.
void BM_UpdateConnection(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    const QString sql = benchdata::updateNameText();
    QVector<QVariant> row = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'I005000'")).rows.value(0);
    const QString names[2] = {QStringLiteral("戊名"), QStringLiteral("己名")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        QVector<QVariant> params;
        params.reserve(row.size() + 1);
        params.append(name);
        params.append(row);
        plat::Transaction t = conn.begin();
        if (conn.execute(sql, params, &t) != 1) state.SkipWithError("update touched no row");
        t.commit();
        row[1] = name;
    }
}
BENCHMARK(BM_UpdateConnection)->Unit(benchmark::kMicrosecond);

void BM_UpdateRawApi(benchmark::State& state) {
    Fixture& fx = fixture();
    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    const FieldDefs& f = appdata::PdItemFields();
    // The statement the provider generates for a changed name.
    const QString sql = benchdata::updateNameText();
    const QByteArray sqlBytes = sql.toUtf8();
    ITransaction* t0 = raw.begin();
    IStatement* stmt = raw.attachment()->prepare(&raw.status(), t0, 0, sqlBytes.constData(), 3, 0);
    t0->commit(&raw.status());
    IMessageMetadata* in = stmt->getInputMetadata(&raw.status());
    const rawfb::MessageLayout inLayout(raw.status(), in);
    std::vector<unsigned char> buf(in->getMessageLength(&raw.status()));
    // Start from the row as the database holds it now.
    plat::ResultSet now = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'I005000'"));
    QVector<QVariant> row = now.rows.value(0);
    const QString names[2] = {QStringLiteral("丙名"), QStringLiteral("丁名")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        const ISC_UINT64 touched = benchdata::rawUpdateName(raw, stmt, in, inLayout, buf, f, name, row);
        if (touched != 1) state.SkipWithError("update touched no row");
        row[1] = name;
    }
    in->release();
    stmt->free(&raw.status());
}
BENCHMARK(BM_UpdateRawApi)->Unit(benchmark::kMicrosecond);

// ---- in rounds: the record set's own post and apply, and the raw UPDATE ------------------

// Nobody posts the same row twice within microseconds: between two posts there is at least
// the time to type. With forced writes that time decides the page writes of an UPDATE: after
// a commit the engine's background collector purges the row's old version in a write of its
// own if it gets there before the next UPDATE, else that UPDATE does it within its own
// writes. Both peers get the same untimed pause after each run, long enough for the
// collector to finish on both sides (from about 3 ms on here both write as many pages).
constexpr std::chrono::milliseconds kTypingPause{10};
// Runs of about a millisecond: enough rounds for a median ratio that holds from run to run.
constexpr int kPostApplyRounds = 400;

// The process's write calls so far, every thread's (the engine's collector included).
qint64 writeCalls() {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("syscw:")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

// A peer's write calls per run, its pause included: what its UPDATE made the engine write.
struct Writes {
    qint64& mark;
    qint64 calls = 0;
    int runs = 0;
    void count() {
        std::this_thread::sleep_for(kTypingPause);
        const qint64 now = writeCalls();
        calls += now - mark;
        mark = now;
        ++runs;
    }
    double perRun() const { return runs ? double(calls) / runs : 0; }
};

void PostApply() {
    Fixture& fx = fixture();
    benchdata::PdItemRecordSet rs(fx.db.params(), kSelect);
    plat::ClientDataSet& cds = rs.cds;
    cds.open();
    cds.locate(QStringLiteral("PD_ITEMID"), QStringLiteral("I004000"));

    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    const FieldDefs& f = appdata::PdItemFields();
    const QByteArray sqlBytes = benchdata::updateNameText().toUtf8();
    ITransaction* t0 = raw.begin();
    IStatement* stmt = raw.prepare(t0, sqlBytes.constData());
    t0->commit(&raw.status());
    IMessageMetadata* in = stmt->getInputMetadata(&raw.status());
    const rawfb::MessageLayout inLayout(raw.status(), in);
    std::vector<unsigned char> buf(in->getMessageLength(&raw.status()));
    QVector<QVariant> row = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'I004001'")).rows.value(0);

    const QString names[2] = {QStringLiteral("甲名"), QStringLiteral("乙名")};
    int ko = 0, kr = 0;
    qint64 mark = writeCalls();
    Writes oursWrites{mark}, rawWrites{mark};
    rounds::compare(QStringLiteral("postapply"), QString::number(kRows),
        {{QStringLiteral("ours"), [&] {
              cds.edit();
              cds.setAsString(QStringLiteral("PD_ITEMNAME"), names[ko++ & 1]);
              cds.post();
              if (cds.applyUpdates(0) != 0) throw std::runtime_error("apply refused");
          }, [&] { oursWrites.count(); }},
         {QStringLiteral("raw"), [&] {
              const QString name = names[kr++ & 1];
              if (benchdata::rawUpdateName(raw, stmt, in, inLayout, buf, f, name, row) != 1)
                  throw std::runtime_error("update touched no row");
              row[1] = name;
          }, [&] { rawWrites.count(); }}},
        kPostApplyRounds);
    std::fprintf(stderr, "postapply: write calls per run, pause included: ours %.2f, raw %.2f\n",
                 oursWrites.perRun(), rawWrites.perRun());
    in->release();
}
BENCH_ROUNDS(PostApply);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv, [] { fixture(); });
}
