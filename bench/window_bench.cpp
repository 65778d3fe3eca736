// The main window opening over a large database next to the raw Firebird API running the
// same statements, at N and 10N (200 and 2,000 major categories with 10 mid categories
// each, five departments, the PUB_PARAM row and the window's SYS_FORMDATA row):
//   constructing TFormItemTree (connection open, rights file load, department list, tree
//   fill) and showing it (FormShow, layout, painting)
//   vs  attach, the same rights file read, the departments select, the roots select,
//       one children select per root, the SYS_FORMDATA and PUB_PARAM selects, each in its
//       own transaction, node texts decoded and joined as the window does
// Closing is not timed on either side. The size 0 (no categories) shows the fixed cost of
// building the window.
#include "itemtree/ItemTree.h"
#include "BenchData.h"
#include "RawFirebird.h"
#include "SharedState.h"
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
constexpr int kDepartments = 5;

QString rootCode(int i) { return QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')); }

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    QString host;
    explicit Fixture(int roots) {
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        for (int d = 0; d < kDepartments; ++d)
            conn.execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
                         {QStringLiteral("D%1").arg(d), QStringLiteral("部門%1").arg(d), QStringLiteral("2026/12/22")},
                         &tra);
        for (int i = 0; i < roots; ++i) {
            conn.execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                        "VALUES (?, ?, 'Y', 1, ?)"),
                         {rootCode(i), QStringLiteral("大類%1").arg(i), QStringLiteral("D%1").arg(i % kDepartments)},
                         &tra);
            for (int j = 0; j < kChildren; ++j)
                conn.execute(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                            "VALUES (?, ?, 'Y', 1, ?)"),
                             {rootCode(i) + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')),
                              QStringLiteral("中分類%1").arg(j), rootCode(i)},
                             &tra);
        }
        conn.execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
                     {QStringLiteral("測試商店"), QStringLiteral("0"), QStringLiteral("0")}, &tra);
        conn.execute(QStringLiteral("INSERT INTO SYS_FORMDATA (Form_name, Form_caption, master_table) VALUES (?, ?, ?)"),
                     {QString::fromLatin1(TFormItemTree::FormName), QStringLiteral("商品分類設置"),
                      QStringLiteral("PROD_ITEM")},
                     &tra);
        tra.commit();

        host = testenv::scratchDir() + QStringLiteral("/window-bench-host-%1").arg(roots);
        QDir().mkpath(host);
        plat::RightsRecord all;
        all.formName = QString::fromLatin1(TFormItemTree::FormName);
        all.browse = all.insert = all.edit = all.del = 1;
        plat::writeDataPacketFile(host + QStringLiteral("/Power.dat"), plat::makeRightsPacket({all}),
                                  plat::PacketEncoding::Binary);
    }
};

Fixture& fixture(int roots) { return benchdata::fixtureOf<Fixture>(roots); }

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The statements go with the attachment, whose end is not timed.
constexpr auto kKept = rawfb::RawStatement::Free::AtDetach;

void BM_WindowOpenRawApi(benchmark::State& state) {
    const int roots = int(state.range(0));
    Fixture& fx = fixture(roots);
    const plat::ConnectionParams params = fx.db.params();
    const QString rights = fx.host + QStringLiteral("/Power.dat");
    for (auto _ : state) {
        auto raw = std::make_unique<rawfb::RawFirebird>(params);
        const plat::DataPacket power = plat::readDataPacketFile(rights);
        qsizetype n = 0;
        {
            rawfb::RawStatement departments(*raw, catsql::Departments, kKept);
            n += departments.nodeTexts().size();
            rawfb::RawStatement tops(*raw, catsql::TopItems, kKept);
            rawfb::RawStatement children(*raw, catsql::HiItemsOfTopItem, kKept);
            const QStringList top = tops.nodeTexts();
            for (const QString& t : top) {
                children.bind(0, CodeOf(t));
                n += children.nodeTexts().size();
            }
            rawfb::RawStatement form(*raw, QStringLiteral("SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME"),
                                     kKept);
            form.bind(0, QString::fromLatin1(TFormItemTree::FormName));
            n += form.nodeTexts().size();
            rawfb::RawStatement param(*raw, QStringLiteral("select * from PUB_PARAM "), kKept);
            n += param.nodeTexts().size();
            if (top.size() != roots || power.rows.isEmpty()) state.SkipWithError("wrong rows");
        }
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        raw.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_WindowOpenRawApi)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- the window -------------------------------------------------------------------------

void BM_WindowOpen(benchmark::State& state) {
    const int roots = int(state.range(0));
    Fixture& fx = fixture(roots);
    fx.db.writeStore();
    SetHostFolderForTests(fx.host);
    plat::ScriptedMessages msgs;
    plat::Messages::setInstance(&msgs);
    for (auto _ : state) {
        auto w = std::make_unique<TFormItemTree>();
        w->show();
        QApplication::processEvents();   // FormShow, layout and painting
        QTreeWidget* tree = w->bsSkinTreeView1();
        if (tree->topLevelItemCount() != roots || (roots && tree->topLevelItem(roots - 1)->childCount() != kChildren) ||
            w->Timer1->isActive())
            state.SkipWithError("window not filled or refused");
        state.PauseTiming();
        w.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    plat::Messages::setInstance(nullptr);
    SetHostFolderForTests(QString());
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_WindowOpen)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
