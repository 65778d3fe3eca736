// The plain query next to the raw Firebird API running the same parameterised SELECT:
//   all 10,000 rows of one group (texts decoded from code page 950, numbers, nulls)
//   one row by key, the look-up the windows do most (a transaction per call on both sides)
#include "BenchData.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "platform/core/CodePage.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>
#include <vector>

using namespace Firebird;

namespace {

constexpr int kRows = 10000;
// Both all-rows texts must list the same columns in the same order: the raw side reads them by
// position, from 0 for PD_ITEMID to 5 for CHG_DATE. Only the parameter's form differs.
const char* const kSelect =
    "SELECT PD_ITEMID, PD_ITEMNAME, PD_GRPID, DEF_PROFIT, SORT_ORD, CHG_DATE FROM PROD_ITEM WHERE PD_GRPID = :GRP "
    "ORDER BY PD_ITEMID";
const char* const kSelectRaw =
    "SELECT PD_ITEMID, PD_ITEMNAME, PD_GRPID, DEF_PROFIT, SORT_ORD, CHG_DATE FROM PROD_ITEM WHERE PD_GRPID = ? "
    "ORDER BY PD_ITEMID";
const char* const kLookup = "SELECT PD_ITEMNAME, SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = :ID";
const char* const kLookupRaw = "SELECT PD_ITEMNAME, SORT_ORD FROM PROD_ITEM WHERE PD_ITEMID = ?";

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    Fixture() {
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        const QString insert = QStringLiteral(
            "INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, DEF_PROFIT, SORT_ORD, CHG_DATE) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        // Row 7 gets a profit of 1.0 and SORT_ORD 7. Row 10 gets a NULL SORT_ORD, as does every
        // fifth row, 2,000 in all, so the raw side's null branch has work. Names repeat after
        // 1,000 rows.
        for (int i = 0; i < kRows; ++i)
            conn.execute(insert,
                         {benchdata::itemId(i), QStringLiteral("分類名稱%1").arg(i % 1000), QStringLiteral("G1"), i / 7.0,
                          i % 5 ? QVariant(qint64(i)) : QVariant(), QStringLiteral("2024/01/02")},
                         &tra);
        // The benchmarks read over connections of their own, which see the rows only once this has
        // committed.
        tra.commit();
    }
};

// main passes no set-up step, so the first benchmark to ask seeds the rows, ahead of its timed
// loop; later calls reuse them.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// What a caller keeps of a row on the raw side: the texts decoded, the numbers as they come.
struct RawRow {
    QString id, name, group, date;
    double profit = 0;
    qint64 sort = 0;
    bool sortNull = true;
};

// Input message of one VARCHAR parameter, sized to the text.
struct TextParam {
    IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buf;
    TextParam(IMaster* master, ThrowStatusWrapper& s, const QByteArray& bytes) {
        IMetadataBuilder* b = master->getMetadataBuilder(&s, 1);
        b->setType(&s, 0, SQL_VARYING | 1);
        b->setLength(&s, 0, unsigned(bytes.size()));
        b->setCharSet(&s, 0, 0);
        meta = b->getMetadata(&s);
        b->release();
        // The zeros also leave the null indicator at 0, which means not null; nothing sets it
        // later.
        buf.assign(meta->getMessageLength(&s), 0);
        unsigned char* p = buf.data() + meta->getOffset(&s, 0);
        // A VARCHAR lies in the message as a 16-bit byte count and then the text: for G1 the count
        // is 2 and the characters start at p + 2.
        const unsigned short len = (unsigned short)bytes.size();
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, bytes.constData(), size_t(bytes.size()));
    }
    // The object holds a reference to meta, so it must outlive the openCursor call that is given
    // it.
    ~TextParam() { meta->release(); }
};

void BM_PlainQuery_AllRows(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlQuery q(&conn, QStringLiteral("SQLQuery1"));
    q.setSql(QString::fromLatin1(kSelect));
    for (auto _ : state) {
        // Set on each pass although it does not change, as the raw side builds its parameter
        // within the timed loop too.
        q.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
        q.open();
        qint64 n = 0;
        // open() leaves the query on the first row, so a value is read before the first next().
        for (; !q.atEnd(); q.next()) {
            benchmark::DoNotOptimize(q.value(1));
            ++n;
        }
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainQuery_AllRows)->Unit(benchmark::kMillisecond);

void BM_RawApi_AllRows(benchmark::State& state) {
    Fixture& fx = fixture();
    rawfb::RawFirebird raw(fx.db.params());
    ThrowStatusWrapper& s = raw.status();
    IMaster* master = fb_get_master_interface();
    ITransaction* t0 = raw.begin();
    IStatement* st = raw.prepare(t0, kSelectRaw);
    // The transaction served only to prepare; the statement outlives it and runs in a new
    // transaction on each pass.
    t0->commit(&s);
    IMessageMetadata* out = st->getOutputMetadata(&s);
    const rawfb::MessageLayout layout(s, out);
    // One buffer for the whole cursor: each fetch overwrites it, so whatever is kept of a row has
    // to be copied into RawRow first.
    std::vector<unsigned char> row(out->getMessageLength(&s));
    for (auto _ : state) {
        std::vector<RawRow> rows;
        TextParam in(master, s, plat::CodePage::encode(QStringLiteral("G1")));
        ITransaction* tra = raw.beginRead();
        IResultSet* cur = st->openCursor(&s, tra, in.meta, in.buf.data(), out, 0);
        while (cur->fetchNext(&s, row.data()) == IStatus::RESULT_OK) {
            RawRow r;
            const unsigned char* b = row.data();
            r.id = rawfb::varcharText(layout, b, 0);
            r.name = rawfb::varcharText(layout, b, 1);
            r.group = rawfb::varcharText(layout, b, 2);
            // This needs DEF_PROFIT to arrive as a double. No null test is made, as the fixture
            // fills it in every row.
            std::memcpy(&r.profit, b + layout[3].offset, sizeof r.profit);
            r.sortNull = rawfb::isNull(layout, b, 4);
            if (!r.sortNull) {
                ISC_LONG v;
                std::memcpy(&v, b + layout[4].offset, sizeof v);
                r.sort = v;
            }
            r.date = rawfb::varcharText(layout, b, 5);
            rows.push_back(std::move(r));
        }
        // The cursor belongs to the transaction, so it is closed before the commit. Both calls
        // drop their interface when they succeed, hence no release().
        cur->close(&s);
        tra->commit(&s);
        if (rows.size() != size_t(kRows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    out->release();
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawApi_AllRows)->Unit(benchmark::kMillisecond);

void BM_PlainQuery_LookupByKey(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlQuery q(&conn, QStringLiteral("SQLQuery3"));
    q.setSql(QString::fromLatin1(kLookup));
    int i = 0;
    for (auto _ : state) {
        // A new key on each pass, so no look-up repeats the one before it; after I009999 the
        // remainder goes back to I000000.
        q.setParam(QStringLiteral("ID"), benchdata::itemId(i++ % kRows));
        q.open();
        benchmark::DoNotOptimize(q.asText(0));
    }
}
BENCHMARK(BM_PlainQuery_LookupByKey)->Unit(benchmark::kMicrosecond);

void BM_RawApi_LookupByKey(benchmark::State& state) {
    Fixture& fx = fixture();
    rawfb::RawFirebird raw(fx.db.params());
    ThrowStatusWrapper& s = raw.status();
    IMaster* master = fb_get_master_interface();
    ITransaction* t0 = raw.begin();
    IStatement* st = raw.prepare(t0, kLookupRaw);
    t0->commit(&s);
    IMessageMetadata* out = st->getOutputMetadata(&s);
    const rawfb::MessageLayout layout(s, out);
    std::vector<unsigned char> row(out->getMessageLength(&s));
    int i = 0;
    for (auto _ : state) {
        TextParam in(master, s, plat::CodePage::encode(benchdata::itemId(i++ % kRows)));
        ITransaction* tra = raw.beginRead();
        IResultSet* cur = st->openCursor(&s, tra, in.meta, in.buf.data(), out, 0);
        QString name;
        // The key names one row, so a single fetch does and the cursor is not read to its end;
        // with no row the name would stay empty.
        if (cur->fetchNext(&s, row.data()) == IStatus::RESULT_OK) name = rawfb::varcharText(layout, row.data(), 0);
        cur->close(&s);
        tra->commit(&s);
        benchmark::DoNotOptimize(name);
    }
    out->release();
}
BENCHMARK(BM_RawApi_LookupByKey)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
