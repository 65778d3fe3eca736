// The category tree fill next to the raw Firebird API running the same statements, over
// 200 and 2,000 major categories with 10 mid categories each (up to 20,000 nodes below the
// roots):
//   FillCategoryTree on a shown main window (record sets, node texts, the tree widget and
//   its layout)                          vs  the roots select and 2,000 children selects
//   raw, each in its own transaction, the children statement prepared once, the two text
//   columns decoded and joined as node texts
#include "itemtree/ItemTree.h"
#include "SharedState.h"
#include "BenchData.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/CategoryStatements.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/sql/SqlQuery.h"
#include "platform/ui/Messages.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kChildren = 10;

QString rootCode(int i) { return QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')); }

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    explicit Fixture(int roots) {
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        for (int i = 0; i < roots; ++i) {
            conn.execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                        "VALUES (?, ?, 'Y', 1, 'D1')"),
                         {rootCode(i), QStringLiteral("大類%1").arg(i)}, &tra);
            for (int j = 0; j < kChildren; ++j)
                conn.execute(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                            "VALUES (?, ?, 'Y', 1, ?)"),
                             {rootCode(i) + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')),
                              QStringLiteral("中分類%1").arg(j), rootCode(i)},
                             &tra);
        }
        tra.commit();
    }
};

Fixture& fixture(int roots) { return benchdata::fixtureOf<Fixture>(roots); }

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

void fillTreeRaw(benchmark::State& state, const QString& childrenText) {
    const int roots = int(state.range(0));
    Fixture& fx = fixture(roots);
    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement rootsSelect(raw, catsql::TopItems);
    rawfb::RawStatement children(raw, childrenText);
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
    Fixture& fx = fixture(roots);
    fx.db.writeStore();
    const QString host = testenv::scratchDir() + QStringLiteral("/tree-bench-host-%1").arg(roots);
    QDir().mkpath(host);
    plat::RightsRecord all;
    all.formName = QString::fromLatin1(TFormItemTree::FormName);
    plat::writeDataPacketFile(host + QStringLiteral("/Power.dat"), plat::makeRightsPacket({all}),
                              plat::PacketEncoding::Binary);
    SetHostFolderForTests(host);
    plat::ScriptedMessages msgs;
    plat::Messages::setInstance(&msgs);
    {
        TFormItemTree w;
        w.show();
        QApplication::processEvents();
        for (auto _ : state) {
            w.FillCategoryTree();
            QApplication::processEvents();   // the tree's layout and painting
            QTreeWidget* tree = w.bsSkinTreeView1();
            if (tree->topLevelItemCount() != roots || tree->topLevelItem(roots - 1)->childCount() != kChildren)
                state.SkipWithError("wrong nodes");
        }
    }
    plat::Messages::setInstance(nullptr);
    SetHostFolderForTests(QString());
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_FillCategoryTree)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
