// How the minor category grid grows with a mid category of 1,000 and of 10,000 rows, next to
// the raw Firebird API doing the same statements:
//   opening the mid category in the grid (the select, the record set, the grid's layout and
//   painting)                                  vs  the same SELECT fetched raw
//   one post with its apply (a name typed into a cell, posted by leaving the row, applied
//   at once)                                   vs  the same UPDATE (every old value matched)
//                                                  in its own transaction
#include "BenchData.h"
#include "BenchUi.h"
#include "QtSqlPeer.h"
#include "Rounds.h"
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
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <stdexcept>
#include <map>
#include <memory>
#include <vector>

namespace {

using FieldDefs = plat::FieldDefs;

// Measures opening the category and posting one name at two sizes, in two ways. The BM_ functions
// time our grid or the raw API alone on rows from Fixture. gridOpen and gridPost let our grid, the
// raw API and Qt's SQL classes do the same job on rows from AsciiFixture and throw when a peer's
// result is wrong. Grid wires connection, record set and view together, postOne drives one edit
// through it, and settle drains pending paints so that each peer pays for its own. Edits start
// from the middle, row 500 of 1,000, which leaves rows below to move to.
int editRow(int rows) { return rows / 2; }

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    explicit Fixture(int rows) { benchdata::seedProdItems(db.params(), rows, benchdata::gridRow); }
};

Fixture& fixture(int rows) { return benchdata::fixtureOf<Fixture>(rows); }

// The same table and seeding as Fixture, but with ASCII texts for the comparison in rounds. ASCII
// bytes read alike in code page 950 and in UTF-8, so the peers work on the same strings whichever
// way each one decodes text.
struct AsciiFixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    explicit AsciiFixture(int rows) { benchdata::seedProdItems(db.params(), rows, benchdata::asciiGridRow); }
};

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
    const size_t outLength = out->getMessageLength(&raw.status());
    rawfb::bindParam(rawfb::MessageLayout(raw.status(), in), inBuf.data(), 0, QStringLiteral("G1"));
    for (auto _ : state) {
        const rawfb::FetchedMessages fetched = rawfb::fetchAll(raw, sel, in, inBuf, out, outLength, size_t(rows));
        if (fetched.size() != size_t(rows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(fetched.bytes.data());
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
    const FieldDefs& f = appdata::PdItemFields();
    const QByteArray sqlBytes = benchdata::updateNameText().toUtf8();
    ITransaction* t0 = raw.begin();
    IStatement* upd = raw.attachment()->prepare(&raw.status(), t0, 0, sqlBytes.constData(), 3, 0);
    t0->commit(&raw.status());
    IMessageMetadata* in = upd->getInputMetadata(&raw.status());
    const rawfb::MessageLayout inLayout(raw.status(), in);
    std::vector<unsigned char> buf(in->getMessageLength(&raw.status()));
    QVector<QVariant> row =
        fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = ?"),
            {benchdata::itemId(editRow(rows))}).rows.value(0);
    const QString names[2] = {QStringLiteral("丙"), QStringLiteral("丁")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        const ISC_UINT64 touched = benchdata::rawUpdateName(raw, upd, in, inLayout, buf, f, name, row);
        if (touched != 1) state.SkipWithError("update touched no row");
        row[1] = name;
    }
    in->release();
    upd->free(&raw.status());
}
BENCHMARK(BM_GridPostRawApi)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- the grid ---------------------------------------------------------------------------

const char* const kGridColumns[] = {"PD_ITEMID", "PD_ITEMNAME", "M_SHOW", "TAX_KIND", "DEF_PROFIT", "CHRCODE",
                                    "DIS_YN", "SUBSIDY_YN", "WEB_SHOW", "FRAME_YN", "MCH_NO", "D_PROFIT1",
                                    "D_PROFIT2", "D_PROFIT3", "D_PROFIT4", "D_PROFIT5", "D_PROFIT6", "COST_RATE"};
// Shared by our grid and the plain views, so that the peers lay out and paint the same area.
constexpr QSize kGridSize(674, 410);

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
        cds.setFieldDefs(appdata::PdItemFields());
        cds.setProvider(&dsp);
        cds.setCommandText(catsql::ItemsOfHiItem);
        cds.setParam(QStringLiteral("PD_GRPID"), QStringLiteral("G1"));
        cds.AfterPost = [this](plat::ClientDataSet& c) { refused = c.applyUpdates(0) != 0; };
        QVector<plat::GridColumn> cols;
        for (const char* f : kGridColumns) cols.append(plat::GridColumn{QString::fromLatin1(f), {}, 64, {}});
        ds.setColumns(cols);
        grid.setDataSource(&ds);
        grid.resize(kGridSize);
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

// Works as an event filter on the viewport and returns false, so that the paints it counts still
// reach the widget. The rectangles of a region do not overlap, so their areas can simply be added:
// one strip of 600 by 17 adds 10,200 pixels.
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

// A name typed into the cell, the row left: the post and its apply.
bool postOne(Grid& g, int row, const QString& name) {
    // Column 1 of the grid is PD_ITEMNAME. The row needs another one below it, or the Down key
    // would not leave it.
    g.grid.setCurrentIndex(g.ds.index(row, 1));
    sendKey(&g.grid, Qt::Key_unknown, name);
    QWidget* editor = g.grid.inplaceEditor();
    if (!editor) return false;
    sendKey(editor, Qt::Key_Down);   // leaving the row posts, the post applies
    QApplication::processEvents();
    // Both conditions are needed: the apply must have refused nothing, and no change may be left
    // waiting in the record set.
    return !g.refused && g.cds.changeCount() == 0;
}

void BM_GridPost(benchmark::State& state) {
    const int rows = int(state.range(0));
    Fixture& fx = fixture(rows);
    Grid g(fx.db.params());
    // The rows are loaded once before the loop, so only posts are measured. The counters are
    // attached after this, which keeps the reset and the paints of the opening out of them.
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
        if (!postOne(g, editRow(rows), names[k++ & 1])) {
            state.SkipWithError("post not applied");
            break;
        }
    }
    g.grid.viewport()->removeEventFilter(&paints);
    // kAvgIterations divides by the number of iterations: 30 resets in 10 posts are reported as 3.
    state.counters["model_resets"] = benchmark::Counter(resets, benchmark::Counter::kAvgIterations);
    state.counters["repaints"] = benchmark::Counter(paints.count, benchmark::Counter::kAvgIterations);
    const QSize view = g.grid.viewport()->size();
    // A value of 1 means that one whole viewport was painted per post. Several paints add up, so
    // it can exceed 1: three viewports' worth over two posts gives 1.5.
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
    // repaint paints at once, where update would only queue a paint for the event loop, so the
    // loop needs no event processing.
    for (auto _ : state) g.grid.viewport()->repaint();
}
BENCHMARK(BM_GridRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- in rounds: the grid, the raw API and Qt's SQL module on the same rows --------------

// The raw peer decodes every column of every row as the SQL layer does (texts from code
// page 950 into QString, numbers into their types; a text with the very bytes of the one above
// shares its string, as flags and codes repeat down a column), into rows a table model shows.
class DecodedRows : public QAbstractTableModel {
public:
    rawfb::MessageLayout layout;
    std::vector<int> shown;   // the grid's columns, as indices of the result
    QVector<QVector<QVariant>> rows;

    DecodedRows(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* out) : layout(s, out) {
        const unsigned n = layout.size();
        for (const char* name : kGridColumns)
            for (unsigned c = 0; c < n; ++c)
                if (QLatin1String(out->getField(&s, c)) == QLatin1String(name)) shown.push_back(int(c));
    }
    // above, aboveRow: the previous row's message and values, or null.
    void decode(const unsigned char* buf, const unsigned char* above, const QVector<QVariant>* aboveRow,
                QVector<QVariant>& row) const {
        row.reserve(int(layout.size()));
        for (unsigned i = 0; i < layout.size(); ++i) {
            const rawfb::MessageLayout::Field& c = layout[i];
            const unsigned char* at = buf + c.offset;
            if (rawfb::isNull(layout, buf, i)) {
                row.append(QVariant());
                continue;
            }
            switch (c.type) {
            case SQL_VARYING: {
                const unsigned short len = *reinterpret_cast<const unsigned short*>(at);
                if (above && !rawfb::isNull(layout, above, i) && std::memcmp(at, above + c.offset, 2u + len) == 0)
                    row.append((*aboveRow)[int(i)]);
                else
                    row.append(plat::CodePage::decodeBytes(reinterpret_cast<const char*>(at + 2), len));
                break;
            }
            case SQL_DOUBLE: { double d; std::memcpy(&d, at, sizeof d); row.append(d); break; }
            case SQL_LONG: { ISC_LONG x; std::memcpy(&x, at, sizeof x); row.append(qint64(x)); break; }
            default: row.append(QVariant());
            }
        }
    }
    void load(rawfb::RawFirebird& raw, Firebird::IStatement* st, Firebird::IMessageMetadata* in,
              std::vector<unsigned char>& inBuf, Firebird::IMessageMetadata* out, std::vector<unsigned char>& outBuf,
              int expected) {
        beginResetModel();
        rows.clear();
        rows.reserve(expected);
        // Fetched into the two buffers in turn: the one not fetched into holds the row above.
        aboveBuf_.resize(outBuf.size());
        unsigned char* cur = outBuf.data();
        unsigned char* above = aboveBuf_.data();
        Firebird::ITransaction* t = raw.beginRead();
        Firebird::IResultSet* rs = st->openCursor(&raw.status(), t, in, inBuf.data(), out, 0);
        while (rs->fetchNext(&raw.status(), cur) == Firebird::IStatus::RESULT_OK) {
            const bool first = rows.isEmpty();
            rows.append(QVector<QVariant>());
            decode(cur, first ? nullptr : above, first ? nullptr : &rows[rows.size() - 2], rows.back());
            std::swap(cur, above);
        }
        rs->close(&raw.status());
        t->commit(&raw.status());
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return int(shown.size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return rows[i.row()][shown[size_t(i.column())]].toString();
    }

private:
    std::vector<unsigned char> aboveBuf_;
};

// Runs the event loop until the view and its parts have nothing left to paint. A stock view
// lays itself out on a zero timer after a reset and repaints from there, a pass of the loop
// later: that paint is the peer's own and must not fall into the next peer's time.
void settle(QAbstractItemView& view) {
    // Counts the paints of the view and of the widgets inside it, such as viewport and headers. A
    // filter on the application also sees events of objects that are not widgets, so isWidgetType
    // has to guard the cast.
    struct Paints : QObject {
        const QWidget* view;
        int count = 0;
        explicit Paints(const QWidget* v) : view(v) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && o->isWidgetType()) {
                auto* w = static_cast<QWidget*>(o);
                if (w == view || view->isAncestorOf(w)) ++count;
            }
            return false;
        }
    } paints(&view);
    qApp->installEventFilter(&paints);
    int seen;
    // Repeats until one pass brings no new paint: passes with 2, 1 and 0 paints make three in all.
    // At least one pass is run.
    do {
        seen = paints.count;
        QApplication::processEvents();
    } while (paints.count != seen);
    qApp->removeEventFilter(&paints);
}

// A plain table view of the grid's size, its columns as wide, its rows as high, shown.
void showPlain(QTableView& v) {
    v.verticalHeader()->hide();
    v.verticalHeader()->setDefaultSectionSize(17);
    // 64 is also the width given to our grid's columns, so the views have about the same number of
    // cells to paint.
    v.horizontalHeader()->setDefaultSectionSize(64);
    v.resize(kGridSize);
    v.show();
    QApplication::processEvents();
}

// Qt's query model shows only the grid's columns of the select's.
void hideOtherColumns(QTableView& v, const QSqlRecord& r) {
    for (int c = 0; c < r.count(); ++c) {
        bool shown = false;
        for (const char* name : kGridColumns) shown = shown || r.fieldName(c) == QLatin1String(name);
        v.setColumnHidden(c, !shown);
    }
}

void gridOpen(int rows) {
    AsciiFixture& fx = benchdata::fixtureOf<AsciiFixture>(rows);
    Grid g(fx.db.params());

    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    Firebird::ITransaction* t0 = raw.beginRead();
    const QByteArray selectText = plat::parseNamedParameters(catsql::ItemsOfHiItem).sql.toUtf8();
    Firebird::IStatement* sel = raw.prepare(t0, selectText.constData());
    t0->commit(&raw.status());
    Firebird::IMessageMetadata* in = sel->getInputMetadata(&raw.status());
    Firebird::IMessageMetadata* out = sel->getOutputMetadata(&raw.status());
    std::vector<unsigned char> inBuf(in->getMessageLength(&raw.status()));
    std::vector<unsigned char> outBuf(out->getMessageLength(&raw.status()));
    rawfb::bindParam(rawfb::MessageLayout(raw.status(), in), inBuf.data(), 0, QStringLiteral("G1"));
    DecodedRows decoded(raw.status(), out);
    QTableView rawView;
    rawView.setModel(&decoded);
    showPlain(rawView);

    QSqlDatabase db = qtpeer::open(fx.db.params(), QStringLiteral("gridopen"));
    {
        QSqlQueryModel qtModel;
        QTableView qtView;
        qtView.setModel(&qtModel);
        showPlain(qtView);
        QSqlQuery q(db);
        q.prepare(catsql::ItemsOfHiItem);
        rounds::compare(QStringLiteral("gridopen"), QString::number(rows),
            {{QStringLiteral("ours"), [&] {
                  g.cds.close();
                  g.cds.open();
                  settle(g.grid);
                  if (g.cds.recordCount() != rows) throw std::runtime_error("wrong row count");
              }},
             {QStringLiteral("raw"), [&] {
                  decoded.load(raw, sel, in, inBuf, out, outBuf, rows);
                  settle(rawView);
                  if (decoded.rowCount() != rows) throw std::runtime_error("wrong row count");
              }},
             {QStringLiteral("qt"), [&] {
                  q.bindValue(QStringLiteral(":PD_GRPID"), QStringLiteral("G1"));
                  q.exec();
                  qtModel.setQuery(std::move(q));
                  while (qtModel.canFetchMore()) qtModel.fetchMore();
                  hideOtherColumns(qtView, qtModel.record());
                  settle(qtView);
                  if (qtModel.rowCount() != rows) throw std::runtime_error("wrong row count");
                  q = QSqlQuery(db);
                  q.prepare(catsql::ItemsOfHiItem);
              }}});
    }
    db = QSqlDatabase();
    qtpeer::close(QStringLiteral("gridopen"));
    in->release();
    out->release();
}

void GridOpen() {
    gridOpen(1000);
    gridOpen(10000);
}
BENCH_ROUNDS(GridOpen);

void gridPost(int rows) {
    AsciiFixture& fx = benchdata::fixtureOf<AsciiFixture>(rows);
    const int row = editRow(rows);
    Grid g(fx.db.params());
    g.cds.open();
    QApplication::processEvents();

    rawfb::RawFirebird raw(fx.db.params(), kRawLockTimeout);
    const FieldDefs& f = appdata::PdItemFields();
    const QByteArray sqlBytes = benchdata::updateNameText().toUtf8();
    Firebird::ITransaction* t0 = raw.begin();
    Firebird::IStatement* upd = raw.prepare(t0, sqlBytes.constData());
    t0->commit(&raw.status());
    Firebird::IMessageMetadata* in = upd->getInputMetadata(&raw.status());
    const rawfb::MessageLayout inLayout(raw.status(), in);
    std::vector<unsigned char> buf(in->getMessageLength(&raw.status()));
    // Each peer changes its own row, so that each one's old values stay its own.
    const int rawRow = row + 1, qtRow = row + 2;
    QVector<QVariant> rawValues =
        fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = ?"), {benchdata::itemId(rawRow)}).rows.value(0);

    QSqlDatabase db = qtpeer::open(fx.db.params(), QStringLiteral("gridpost"));
    {
        QSqlTableModel qtModel(nullptr, db);
        qtModel.setTable(QStringLiteral("PROD_ITEM"));
        qtModel.setFilter(QStringLiteral("PD_GRPID = 'G1'"));
        qtModel.setSort(0, Qt::AscendingOrder);
        qtModel.setEditStrategy(QSqlTableModel::OnRowChange);
        QTableView qtView;
        qtView.setModel(&qtModel);
        qtView.setSelectionMode(QAbstractItemView::SingleSelection);
        const auto fetchTo = [&](int r) {
            if (qtModel.rowCount() == 0) qtModel.select();
            while (qtModel.rowCount() <= r && qtModel.canFetchMore()) qtModel.fetchMore();
        };
        fetchTo(qtRow + 1);
        hideOtherColumns(qtView, qtModel.record());
        showPlain(qtView);
        const int nameColumn = qtModel.fieldIndex(QStringLiteral("PD_ITEMNAME"));

        const QString names[2] = {QStringLiteral("Alpha"), QStringLiteral("Beta")};
        int ko = 0, kr = 0, kq = 0;
        rounds::compare(QStringLiteral("post"), QString::number(rows),
            {{QStringLiteral("ours"), [&] {
                  if (!postOne(g, row, names[ko++ & 1])) throw std::runtime_error("post not applied");
                  settle(g.grid);
              }},
             {QStringLiteral("raw"), [&] {
                  const QString name = names[kr++ & 1];
                  if (benchdata::rawUpdateName(raw, upd, in, inLayout, buf, f, name, rawValues) != 1)
                      throw std::runtime_error("update touched no row");
                  rawValues[1] = name;
              }},
             {QStringLiteral("qt"), [&] {
                  const QString name = names[kq++ & 1];
                  fetchTo(qtRow + 1);
                  qtView.setCurrentIndex(qtModel.index(qtRow, nameColumn));
                  sendKey(&qtView, Qt::Key_unknown, name);
                  QWidget* editor = qtView.viewport()->findChild<QLineEdit*>();
                  if (!editor) throw std::runtime_error("Qt: no editor");
                  sendKey(editor, Qt::Key_Down);   // leaving the row submits it
                  settle(qtView);
                  fetchTo(qtRow);
                  if (qtModel.data(qtModel.index(qtRow, nameColumn)).toString() != name)
                      throw std::runtime_error("Qt: post not stored");
              }}});
    }
    db = QSqlDatabase();
    qtpeer::close(QStringLiteral("gridpost"));
    in->release();
}

void GridPost() {
    gridPost(1000);
    gridPost(10000);
}
BENCH_ROUNDS(GridPost);

} // namespace

// No seeding step is passed to runBenchmarks here. Each benchmark asks for its fixture before its
// measured part, so the time to build a database does not enter the results.
int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
