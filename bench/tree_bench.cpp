// The category tree fill next to the raw Firebird API running the same statements, over
// 200 and 2,000 major categories with 10 mid categories each (up to 20,000 nodes below the
// roots):
//   FillCategoryTree on a shown main window (record sets, node texts, the tree widget and
//   its layout)                          vs  the roots select and 2,000 children selects
//   raw, each in its own transaction, the children statement prepared once, a read-only
//   snapshot held beside them as the window's ReadRun holds one, the two text columns
//   decoded and joined as node texts
#include "itemtree/ItemTree.h"
#include "AppTexts.h"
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
#include <QSqlQuery>
#include <QTreeWidget>
#include <stdexcept>
#include <map>
#include <memory>
#include <vector>

namespace {

using benchdata::kChildren;

benchdata::CategoryFixture& fixture(int roots) { return benchdata::fixtureOf<benchdata::ChineseCategories>(roots); }

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

void fillTreeRaw(benchmark::State& state, const QString& childrenText) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, childrenText);
    for (auto _ : state) {
        ITransaction* run = raw.beginSnapshot();   // as the window's ReadRun
        const QStringList tops = rootsSelect.nodeTexts();
        qsizetype n = 0;
        for (const QString& top : tops) {
            children.bind(0, CodeOf(top));
            n += children.nodeTexts().size();
        }
        run->commit(&raw.status());
        if (tops.size() != roots || n != roots * kChildren) state.SkipWithError("wrong rows");
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
void BM_FillTreeRawApi(benchmark::State& state) { fillTreeRaw(state, catsql::HiItemsOfTopItem); }
BENCHMARK(BM_FillTreeRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Not the window's statement: the same rows ordered by the key itself. The engine then walks
// the whole primary key index in order for every root (plan ORDER RDB$PRIMARY.. INDEX
// (PROD_HIITEM_TOP)) instead of sorting each root's few rows, so every children select costs
// in proportion to the whole table and the fill grows with its square.
void BM_FillTreeRawApiKeyOrder(benchmark::State& state) {
    fillTreeRaw(state, QStringLiteral("SELECT * from PROD_HIITEM WHERE TOP_ITEMID = :TOP_ITEMID ORDER BY PD_GRPID"));
}
BENCHMARK(BM_FillTreeRawApiKeyOrder)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- the window -------------------------------------------------------------------------

void BM_FillCategoryTree(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    const benchdata::WindowSetting setting(fx);
    TFormItemTree w(Shared, fx.host);
    w.show();
    QApplication::processEvents();
    for (auto _ : state) {
        w.FillCategoryTree();
        QApplication::processEvents();   // the tree's layout and painting
        if (!benchdata::filled(w.bsSkinTreeView1(), roots)) state.SkipWithError("wrong nodes");
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FillCategoryTree)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- in rounds: the window, the raw API and Qt's SQL module filling the same tree ------

void treeFill(int roots) {
    benchdata::CategoryFixture& fx = benchdata::fixtureOf<benchdata::AsciiCategories>(roots);
    const benchdata::WindowSetting setting(fx);
    TFormItemTree w(Shared, fx.host);
    w.show();
    QApplication::processEvents();
    QTreeWidget* tree = w.bsSkinTreeView1();
    const auto check = [roots](QTreeWidget* t) {
        if (!benchdata::filled(t, roots)) throw std::runtime_error("wrong nodes");
    };

    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, catsql::HiItemsOfTopItem);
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
        qtChildren.prepare(catsql::HiItemsOfTopItem);
        rounds::compare(QStringLiteral("tree"), QString::number(roots),
            {{QStringLiteral("ours"), [&] { w.FillCategoryTree(); QApplication::processEvents(); check(tree); }},
             {QStringLiteral("raw"), [&] {
                  ITransaction* run = raw.beginSnapshot();   // as the window's ReadRun
                  rawPeer.fill(rootsSelect.nodeTexts(), [&](const QString& code) {
                      children.bind(0, code);
                      return children.nodeTexts();
                  });
                  run->commit(&raw.status());
                  check(rawTree.get());
              }},
             {QStringLiteral("qt"), [&] {
                  qtRoots.exec(catsql::TopItems);
                  qtPeer.fill(benchdata::nodeTexts(qtRoots), [&](const QString& code) {
                      qtChildren.bindValue(QStringLiteral(":TOP_ITEMID"), code);
                      qtChildren.exec();
                      return benchdata::nodeTexts(qtChildren);
                  });
                  check(qtTree.get());
              }}});
    }
    qtpeer::close(qtName);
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
