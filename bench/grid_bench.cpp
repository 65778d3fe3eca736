// The minor category grid next to the raw Firebird API doing the same statements:
//   open a mid category of 5,000 rows into the grid and post one edited cell (typed into
//   the grid, posted by leaving the row, applied at once)
//   vs  the same SELECT fetched raw and the same UPDATE (every old value matched) in its
//       own transaction
#include "BenchData.h"
#include "BenchUi.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/PdItemFields.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/DataSource.h"
#include "platform/recordset/Provider.h"
#include "platform/core/CodePage.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/DBGrid.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 5000;
// Halfway down, and with a row below it: the Down key that posts the edit needs somewhere to go.
constexpr int kEditRow = 2500;
const char* const kSelect = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID";
// The same text with a positional parameter, since Firebird itself does not know named ones. The
// two must stay alike, or the sides would fetch different rows.
const char* const kSelectRaw = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = ? ORDER BY PD_ITEMID";

using FieldDefs = plat::FieldDefs;

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    Fixture() { benchdata::seedProdItems(db.params(), kRows, benchdata::gridRow); }
};

Fixture& fixture() {
    // Built on the first call and then shared, so all benchmarks work on one database and find the
    // names earlier ones left there.
    static Fixture f;
    return f;
}

using benchui::sendKey;

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The raw side waits on locks as long as a connection setting does by default, not the test database.
constexpr int kRawLockTimeout = 10;

// ---- the grid ---------------------------------------------------------------------------

void BM_GridOpenAndPostOneCell(benchmark::State& state) {
    Fixture& fx = fixture();
    benchdata::PdItemRecordSet rs(fx.db.params(), kSelect);
    plat::ClientDataSet& cds = rs.cds;
    bool refused = false;
    // Each post is applied to the database at once. The flag keeps the outcome of the latest post
    // for the check at the end of the pass.
    cds.AfterPost = [&](plat::ClientDataSet& c) { refused = c.applyUpdates(0) != 0; };
    plat::DataSource ds(&cds, QStringLiteral("DS_PDITEM"));
    QVector<plat::GridColumn> cols;
    // The order matters: a field's place here is its column in the model, and the loop edits
    // column 1, PD_ITEMNAME.
    for (const char* f : {"PD_ITEMID", "PD_ITEMNAME", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHRCODE", "DIS_YN",
                          "SUBSIDY_YN", "WEB_SHOW", "FRAME_YN", "MCH_NO", "D_PROFIT1", "D_PROFIT2", "D_PROFIT3",
                          "D_PROFIT4", "D_PROFIT5", "D_PROFIT6", "COST_RATE"})
        cols.append(plat::GridColumn{QString::fromLatin1(f), {}, 64, {}});
    ds.setColumns(cols);
    // Declared after the data source and the record set, so it is destroyed before the model it
    // shows.
    plat::DBGrid grid;
    grid.setDataSource(&ds);
    grid.resize(674, 410);
    grid.show();
    QApplication::processEvents();
    // Alternating names give successive passes a real change to write: the first stores names[0],
    // the second names[1], the third names[0] again.
    const QString names[2] = {QStringLiteral("甲"), QStringLiteral("乙")};
    int k = 0;
    for (auto _ : state) {
        cds.close();
        cds.open();
        // Layout and painting of the freshly opened rows happen here, inside the timed part.
        QApplication::processEvents();
        grid.setCurrentIndex(ds.index(kEditRow, 1));
        // The whole name arrives as the text of one key event, which opens the cell's editor.
        sendKey(&grid, Qt::Key_unknown, names[k++ & 1]);
        QWidget* editor = grid.inplaceEditor();
        if (!editor) {
            state.SkipWithError("no editor");
            break;
        }
        // Sent to the editor, which has the input now. Leaving the row posts the record, and that
        // runs AfterPost.
        sendKey(editor, Qt::Key_Down);
        QApplication::processEvents();
        // The flag alone would also stay false if no post had happened, so the row count and the
        // pending changes are checked as well.
        if (refused || cds.recordCount() != kRows || cds.changeCount() != 0) state.SkipWithError("post not applied");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GridOpenAndPostOneCell)->Unit(benchmark::kMillisecond);

// The same SELECT fetched whole, then the UPDATE the provider generates for one changed
// name, each in its own transaction.
void BM_RawApiSelectAndUpdate(benchmark::State& state) {
    Fixture& fx = fixture();
    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    // Needed only for preparing: the statements belong to the attachment and stay usable after
    // this commit.
    ITransaction* t0 = raw.begin();
    IStatement* sel = raw.attachment()->prepare(&raw.status(), t0, 0, kSelectRaw, 3,
        IStatement::PREPARE_PREFETCH_METADATA);
    const FieldDefs& f = appdata::PdItemFields();
    const QString sql = benchdata::updateNameText();
    const QByteArray sqlBytes = sql.toUtf8();
    IStatement* upd = raw.attachment()->prepare(&raw.status(), t0, 0, sqlBytes.constData(), 3, 0);
    t0->commit(&raw.status());
    IMessageMetadata* selIn = sel->getInputMetadata(&raw.status());
    IMessageMetadata* selOut = sel->getOutputMetadata(&raw.status());
    std::vector<unsigned char> selInBuf(selIn->getMessageLength(&raw.status()));
    const size_t outLength = selOut->getMessageLength(&raw.status());
    // The group is the same in every pass, so it is bound once, outside the timing.
    rawfb::bindParam(rawfb::MessageLayout(raw.status(), selIn), selInBuf.data(), 0, QStringLiteral("G1"));
    IMessageMetadata* updIn = upd->getInputMetadata(&raw.status());
    const rawfb::MessageLayout updLayout(raw.status(), updIn);
    std::vector<unsigned char> updBuf(updIn->getMessageLength(&raw.status()));
    // The update matches every old value, so it has to start from the row as it is stored now.
    plat::ResultSet now = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = ?"),
        {benchdata::itemId(kEditRow)});
    QVector<QVariant> row = now.rows.value(0);
    const QString names[2] = {QStringLiteral("丙"), QStringLiteral("丁")};
    int k = 0;
    for (auto _ : state) {
        const rawfb::FetchedMessages rows = rawfb::fetchAll(raw, sel, selIn, selInBuf, selOut, outLength, size_t(kRows));
        if (rows.size() != size_t(kRows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.bytes.data());

        const QString name = names[k++ & 1];
        const ISC_UINT64 touched = benchdata::rawUpdateName(raw, upd, updIn, updLayout, updBuf, f, name, row);
        if (touched != 1) state.SkipWithError("update touched no row");
        // The next update looks for this name as the old value. Without this line it would match
        // no row and touched would be 0.
        row[1] = name;
    }
    // Handed back while raw is still alive, because freeing the statements needs its attachment.
    selIn->release();
    selOut->release();
    updIn->release();
    sel->free(&raw.status());
    upd->free(&raw.status());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawApiSelectAndUpdate)->Unit(benchmark::kMillisecond);

// The same record set work without the grid, to show what the grid itself adds.
void BM_RecordSetOpenAndPostOneRow(benchmark::State& state) {
    Fixture& fx = fixture();
    benchdata::PdItemRecordSet rs(fx.db.params(), kSelect);
    plat::ClientDataSet& cds = rs.cds;
    const QString names[2] = {QStringLiteral("甲"), QStringLiteral("乙")};
    int k = 0;
    for (auto _ : state) {
        cds.close();
        cds.open();
        // The same row position as in the grid benchmark, so the two differ by the grid's work and
        // not by the record.
        cds.moveTo(kEditRow);
        cds.edit();
        cds.setAsString(QStringLiteral("PD_ITEMNAME"), names[k++ & 1]);
        cds.post();
        // No AfterPost handler is set here, so the apply has to be called after the post.
        if (cds.applyUpdates(0) != 0) state.SkipWithError("apply refused");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecordSetOpenAndPostOneRow)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    // Passed as a call, so that runBenchmarks decides when the rows are seeded; later calls return
    // the same fixture.
    return rawfb::runBenchmarks(argc, argv, [] { fixture(); });
}
