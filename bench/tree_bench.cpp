// The category tree fill next to the raw Firebird API running the same statements, over
// 200 and 2,000 major categories with 10 mid categories each (up to 20,000 nodes below the
// roots):
//   FillCategoryTree on a shown main window (record sets, node texts, the tree widget and
//   its layout)                          vs  the roots select and the one select of the
//   children of all roots, raw, in a read transaction kept over the fills as the window's
//   connection keeps one, the text columns decoded and joined as node texts, the children
//   distributed under their roots; and Qt's SQL module running the same two statements
#include "itemtree/ItemTree.h"
#include "itemtree/ItemTreeFind.h"
#include "AppTexts.h"
#include "Session.h"
#include "SharedState.h"
#include "BenchData.h"
#include "Categories.h"
#include "QtSqlPeer.h"
#include "Rounds.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/CategoryStatements.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/ScriptedMessages.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTreeWidget>
#include <stdexcept>
#include <map>
#include <memory>
#include <vector>

using namespace app;

namespace {

using benchdata::kChildren;

benchdata::CategoryFixture& fixture(int roots) { return benchdata::fixtureOf<benchdata::ChineseCategories>(roots); }

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The best the raw API does: one read transaction kept over the fills, the roots and the
// children of all roots in two statements, the children distributed under their roots.
void BM_FillTreeRawApi(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, catsql::HiItemsOfTopItems);
    ITransaction* reads = raw.beginRead();
    for (auto _ : state) {
        const QStringList tops = rootsSelect.nodeTexts(reads);
        const QHash<QString, QStringList> byRoot = children.nodeTextsByRoot(reads, 2);
        qsizetype n = 0;
        for (const QString& top : tops) n += byRoot.value(CodeOf(top)).size();
        if (tops.size() != roots || n != roots * kChildren) state.SkipWithError("wrong rows");
    }
    reads->commit(&raw.status());
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FillTreeRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// What a fill cost when each root had a children statement of its own, each in a read
// transaction of its own (as the window once read them).
const QString kChildrenOfOneRoot =
    QStringLiteral("SELECT * from PROD_HIITEM WHERE TOP_ITEMID = :TOP_ITEMID ORDER BY PD_GRPID || ''");
void BM_FillTreeRawApiPerRoot(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, kChildrenOfOneRoot);
    for (auto _ : state) {
        const QStringList tops = rootsSelect.nodeTexts();
        qsizetype n = 0;
        for (const QString& top : tops) {
            children.bind(0, CodeOf(top));
            n += children.nodeTexts().size();
        }
        if (tops.size() != roots || n != roots * kChildren) state.SkipWithError("wrong rows");
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FillTreeRawApiPerRoot)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- the window -------------------------------------------------------------------------

// The window as ShowForm makes it, on the fixture's host folder, shown.
struct ShownWindow {
    SharedState shared;
    Session session;
    explicit ShownWindow(const benchdata::CategoryFixture& fx) : session(shared, fx.host) {
        window().show();
        QApplication::processEvents();
    }
    TFormItemTree& window() const { return session.window(); }
};

void BM_FillCategoryTree(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    const benchdata::WindowSetting setting(fx);
    ShownWindow shown(fx);
    TFormItemTree& w = shown.window();
    for (auto _ : state) {
        w.FillCategoryTree();
        QApplication::processEvents();   // the tree's layout and painting
        if (!benchdata::filled(w.bsSkinTreeView1(), roots)) state.SkipWithError("wrong nodes");
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FillCategoryTree)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- the find (Ctrl+F) over the tree's nodes: 2,200 and 22,000 -------------------------
// A search walks every node, whatever it finds: a text that matches nothing, one that
// matches only the last node, a part of a name. Then the whole step of F3 on a shown window:
// the search, the node selected and scrolled to, the click on it (a major category: no
// database call) and the window's layout and painting.

void findSearch(benchmark::State& state, const QString& text, int expected) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    const benchdata::WindowSetting setting(fx);
    ShownWindow shown(fx);
    TFormItemTree& w = shown.window();
    QTreeWidget* tree = w.bsSkinTreeView1();
    QTreeWidgetItem* first = tree->topLevelItem(0);
    for (auto _ : state) {
        const CategoryFind::Found f = CategoryFind::next(tree, text, first, true);
        if (f.count != expected) state.SkipWithError("wrong matches");
        benchmark::DoNotOptimize(f.node);
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
void BM_FindNoMatch(benchmark::State& state) { findSearch(state, QStringLiteral("無此分類"), 0); }
void BM_FindLastNodeByCode(benchmark::State& state) {
    const int roots = int(state.range(0));
    findSearch(state, benchdata::rootCode(roots - 1) + QStringLiteral("-09"), 1);
}
void BM_FindByNamePart(benchmark::State& state) { findSearch(state, QStringLiteral("大類19"), state.range(0) == 200 ? 11 : 111); }
BENCHMARK(BM_FindNoMatch)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLastNodeByCode)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByNamePart)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_FindStepOnTheWindow(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    const benchdata::WindowSetting setting(fx);
    ShownWindow shown(fx);
    TFormItemTree& w = shown.window();
    auto* find = w.findChild<CategoryFind*>(QStringLiteral("CategoryFind"));
    find->open();
    find->field()->setText(QStringLiteral("大類19"));   // major categories only: their click reads nothing
    QString last;
    for (auto _ : state) {
        find->step(true);
        QApplication::processEvents();   // layout and painting
        const QString now = w.bsSkinStdLabel1()->text();
        if (now == last || !now.contains(QStringLiteral("大類19"))) state.SkipWithError("the find did not move on");
        last = now;
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FindStepOnTheWindow)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- in rounds: the window, the raw API and Qt's SQL module filling the same tree ------

void treeFill(int roots) {
    benchdata::CategoryFixture& fx = benchdata::fixtureOf<benchdata::AsciiCategories>(roots);
    const benchdata::WindowSetting setting(fx);
    ShownWindow shown(fx);
    TFormItemTree& w = shown.window();
    QTreeWidget* tree = w.bsSkinTreeView1();
    const auto check = [roots](QTreeWidget* t) {
        if (!benchdata::filled(t, roots)) throw std::runtime_error("wrong nodes");
    };

    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, catsql::HiItemsOfTopItems);
    ITransaction* reads = raw.beginRead();   // kept, as the window's connection keeps one
    std::unique_ptr<QTreeWidget> rawTree(benchdata::newPlainTree(tree->size()));
    benchdata::PeerTree rawPeer(rawTree.get());

    const QString qtName = QStringLiteral("tree");
    {
        QSqlDatabase db = qtpeer::open(fx.db.params(), qtName);
        std::unique_ptr<QTreeWidget> qtTree(benchdata::newPlainTree(tree->size()));
        benchdata::PeerTree qtPeer(qtTree.get());
        QSqlQuery qtRoots(db);
        qtRoots.setForwardOnly(true);
        QSqlQuery qtChildren(db);
        qtChildren.setForwardOnly(true);
        rounds::compare(QStringLiteral("tree"), QString::number(roots),
            {{QStringLiteral("ours"), [&] { w.FillCategoryTree(); QApplication::processEvents(); check(tree); }},
             {QStringLiteral("raw"), [&] {
                  const QStringList tops = rootsSelect.nodeTexts(reads);
                  const QHash<QString, QStringList> byRoot = children.nodeTextsByRoot(reads, 2);
                  rawPeer.fill(tops, [&](const QString& code) { return byRoot.value(code); });
                  check(rawTree.get());
              }},
             {QStringLiteral("qt"), [&] {
                  qtRoots.exec(catsql::TopItems);
                  const QStringList tops = benchdata::nodeTexts(qtRoots);
                  qtChildren.exec(catsql::HiItemsOfTopItems);
                  const QHash<QString, QStringList> byRoot = benchdata::childrenByRoot(qtChildren);
                  qtPeer.fill(tops, [&](const QString& code) { return byRoot.value(code); });
                  check(qtTree.get());
              }}});
    }
    qtpeer::close(qtName);
    reads->commit(&raw.status());
}
void TreeFill() {
    treeFill(200);
    treeFill(2000);
}
BENCH_ROUNDS(TreeFill);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
