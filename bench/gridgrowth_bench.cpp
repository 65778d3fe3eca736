// How the minor category grid grows with a mid category of 1,000 and of 10,000 rows, next to
// the raw Firebird API doing the same statements:
//   opening the mid category in the grid (the select, the record set, the grid's layout and
//   painting)                                  vs  the same SELECT fetched raw
//   one post with its apply (a name typed into a cell, posted by leaving the row, applied
//   at once)                                   vs  the same UPDATE (every old value matched)
//                                                  in its own transaction
#include "BenchData.h"
#include "BenchUi.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/CategoryStatements.h"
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
#include <QPaintEvent>
#include <map>
#include <memory>
#include <vector>

namespace {

using FieldDefs = plat::FieldDefs;

int editRow(int rows) { return rows / 2; }

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    explicit Fixture(int rows) { benchdata::seedProdItems(db.params(), rows, benchdata::gridRow); }
};

Fixture& fixture(int rows) { return benchdata::fixtureOf<Fixture>(rows); }

using benchui::sendKey;

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The raw side waits on locks as long as a connection setting does by default, not the test database.
constexpr int kRawLockTimeout = 10;

void BM_GridOpenRawApi(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    ITransaction* t0 = raw.begin();
    // The window's statement, its named parameter as Firebird's '?'.
    const QByteArray selectText = plat::parseNamedParameters(catsql::ItemsOfHiItem).sql.toUtf8();
    IStatement* sel =
        raw.attachment()->prepare(&raw.status(), t0, 0, selectText.constData(), 3,
            IStatement::PREPARE_PREFETCH_METADATA);
    t0->commit(&raw.status());
    IMessageMetadata* in = sel->getInputMetadata(&raw.status());
    IMessageMetadata* out = sel->getOutputMetadata(&raw.status());
    std::vector<unsigned char> inBuf(in->getMessageLength(&raw.status()));
    std::vector<unsigned char> outBuf(out->getMessageLength(&raw.status()));
    rawfb::bindParam(raw.status(), in, inBuf.data(), 0, QStringLiteral("G1"));
    for (auto _ : state) {
        const std::vector<std::vector<unsigned char>> fetched =
            rawfb::fetchAll(raw, sel, in, inBuf, out, outBuf, size_t(rows));
        if (fetched.size() != size_t(rows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(fetched.data());
    }
    in->release();
    out->release();
    sel->free(&raw.status());
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_GridOpenRawApi)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GridPostRawApi(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    const FieldDefs& f = PdItemFields();
    const QByteArray sqlBytes = benchdata::updateNameText().toUtf8();
    ITransaction* t0 = raw.begin();
    IStatement* upd = raw.attachment()->prepare(&raw.status(), t0, 0, sqlBytes.constData(), 3, 0);
    t0->commit(&raw.status());
    IMessageMetadata* in = upd->getInputMetadata(&raw.status());
    std::vector<unsigned char> buf(in->getMessageLength(&raw.status()));
    QVector<QVariant> row =
        fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = ?"),
            {benchdata::itemId(editRow(rows))}).rows.value(0);
    const QString names[2] = {QStringLiteral("丙"), QStringLiteral("丁")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        const ISC_UINT64 touched = benchdata::rawUpdateName(raw, upd, in, buf, f, name, row);
        if (touched != 1) state.SkipWithError("update touched no row");
        row[1] = name;
    }
    in->release();
    upd->free(&raw.status());
}
BENCHMARK(BM_GridPostRawApi)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- the grid ---------------------------------------------------------------------------

struct Grid {
    plat::Connection conn;
    plat::SqlDataSet src{&conn, QStringLiteral("SQL_PDITEM")};
    plat::Provider dsp{&src, QStringLiteral("DSP_PDITEM")};
    plat::ClientDataSet cds{QStringLiteral("CDS_PDITEM")};
    plat::DataSource ds{&cds, QStringLiteral("DS_PDITEM")};
    plat::DBGrid grid;
    bool refused = false;

    explicit Grid(const plat::ConnectionParams& p) {
        conn.open(p);
        cds.setFieldDefs(PdItemFields());
        cds.setProvider(&dsp);
        cds.setCommandText(catsql::ItemsOfHiItem);
        cds.setParam(QStringLiteral("PD_GRPID"), QStringLiteral("G1"));
        cds.AfterPost = [this](plat::ClientDataSet& c) { refused = c.applyUpdates(0) != 0; };
        QVector<plat::GridColumn> cols;
        for (const char* f : {"PD_ITEMID", "PD_ITEMNAME", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHRCODE", "DIS_YN",
                              "SUBSIDY_YN", "WEB_SHOW", "FRAME_YN", "MCH_NO", "D_PROFIT1", "D_PROFIT2", "D_PROFIT3",
                              "D_PROFIT4", "D_PROFIT5", "D_PROFIT6", "COST_RATE"})
            cols.append(plat::GridColumn{QString::fromLatin1(f), {}, 64, {}});
        ds.setColumns(cols);
        grid.setDataSource(&ds);
        grid.resize(674, 410);
        grid.show();
        QApplication::processEvents();
    }
};

void BM_GridOpen(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    Grid g(fx.db.params());
    for (auto _ : state) {
        g.cds.close();
        g.cds.open();
        QApplication::processEvents();   // the grid's layout and painting
        if (g.cds.recordCount() != rows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_GridOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

struct PaintCounter : QObject {
    int count = 0;
    qint64 pixels = 0;   // area painted, to tell a row's repaint from the whole view's
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++count;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};

void BM_GridPost(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    Grid g(fx.db.params());
    g.cds.open();
    QApplication::processEvents();
    // What one post costs the view: model resets and repaints of the cells, per post.
    int resets = 0;
    QObject::connect(&g.ds, &QAbstractItemModel::modelReset, [&] { ++resets; });
    PaintCounter paints;
    g.grid.viewport()->installEventFilter(&paints);
    const QString names[2] = {QStringLiteral("甲"), QStringLiteral("乙")};
    int k = 0;
    for (auto _ : state) {
        g.grid.setCurrentIndex(g.ds.index(editRow(rows), 1));
        sendKey(&g.grid, Qt::Key_unknown, names[k++ & 1]);
        QWidget* editor = g.grid.inplaceEditor();
        if (!editor) {
            state.SkipWithError("no editor");
            break;
        }
        sendKey(editor, Qt::Key_Down);   // leaving the row posts, the post applies
        QApplication::processEvents();
        if (g.refused || g.cds.changeCount() != 0) state.SkipWithError("post not applied");
    }
    g.grid.viewport()->removeEventFilter(&paints);
    state.counters["model_resets"] = benchmark::Counter(resets, benchmark::Counter::kAvgIterations);
    state.counters["repaints"] = benchmark::Counter(paints.count, benchmark::Counter::kAvgIterations);
    const QSize view = g.grid.viewport()->size();
    state.counters["repainted_share"] =
        benchmark::Counter(double(paints.pixels) / (double(view.width()) * view.height()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GridPost)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One full repaint of the grid's visible cells, to tell the painting's share of the post.
void BM_GridRepaint(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    Grid g(fx.db.params());
    g.cds.open();
    g.grid.setCurrentIndex(g.ds.index(editRow(rows), 1));
    QApplication::processEvents();
    for (auto _ : state) g.grid.viewport()->repaint();
}
BENCHMARK(BM_GridRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
