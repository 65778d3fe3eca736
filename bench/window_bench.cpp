// The main window opening over a large database next to the raw Firebird API running the
// same statements, at N and 10N (200 and 2,000 major categories with 10 mid categories
// each, five departments, the PUB_PARAM row and the window's SYS_FORMDATA row):
//   constructing TFormItemTree (connection open, rights file load, department list, tree
//   fill) and showing it (FormShow, layout, painting)
//   vs  attach, the same rights file read, the departments select, the roots select,
//       the one select of the children of all roots, the SYS_FORMDATA and PUB_PARAM selects,
//       all in one read transaction as the window's connection keeps one, node texts decoded
//       and joined as the window does; and Qt's SQL module running the same statements
// Closing is not timed on either side. The size 0 (no categories) shows the fixed cost of
// building the window.
#include "itemtree/ItemTree.h"
#include "dialogs/FrmHiItem.h"
#include "dialogs/FrmTopItem.h"
#include "BenchData.h"
#include "Categories.h"
#include "QtSqlPeer.h"
#include "Rounds.h"
#include "ui_ItemTree.h"
#include "RawFirebird.h"
#include "AppTexts.h"
#include "Session.h"
#include "SharedState.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "WindowProbe.h"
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
#include <QDialog>
#include <QTimer>
#include <QSqlQuery>
#include <QTreeWidget>
#include <stdexcept>
#include <map>
#include <memory>
#include <vector>

using namespace app;

namespace {

SharedState shared;   // the library's state, as ShowForm keeps it across calls

using benchdata::kChildren;

benchdata::CategoryFixture& fixture(int roots) { return benchdata::fixtureOf<benchdata::ChineseCategories>(roots); }

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// The statements go with the attachment, whose end is not timed.
constexpr auto kKept = rawfb::RawStatement::Free::AtDetach;

void BM_WindowOpenRawApi(benchmark::State& state) {
    const int roots = int(state.range(0));
    benchdata::CategoryFixture& fx = fixture(roots);
    const plat::ConnectionParams params = fx.db.params();
    const QString rights = fx.host + QStringLiteral("/Power.dat");
    for (auto _ : state) {
        auto raw = std::make_unique<rawfb::RawFirebird>(params);
        const plat::DataPacket power = plat::readDataPacketFile(rights);
        qsizetype n = 0;
        {
            ITransaction* reads = raw->beginRead();   // kept for every read, as the window's connection
            rawfb::RawStatement departments(*raw, catsql::Departments, kKept);
            n += departments.nodeTexts(reads).size();
            rawfb::RawStatement tops(*raw, catsql::TopItems, kKept);
            rawfb::RawStatement children(*raw, catsql::HiItemsOfTopItems, kKept);
            const QStringList top = tops.nodeTexts(reads);
            const QHash<QString, QStringList> byRoot = children.nodeTextsByRoot(reads, 2);
            for (const QString& t : top) n += byRoot.value(CodeOf(t)).size();
            rawfb::RawStatement form(*raw, QStringLiteral("SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME"),
                                     kKept);
            form.bind(0, QString::fromLatin1(TFormItemTree::FormName));
            n += form.nodeTexts(reads).size();
            rawfb::RawStatement param(*raw, QStringLiteral("select * from PUB_PARAM "), kKept);
            n += param.nodeTexts(reads).size();
            reads->commit(&raw->status());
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
    benchdata::CategoryFixture& fx = fixture(roots);
    const benchdata::WindowSetting setting(fx);
    for (auto _ : state) {
        auto session = std::make_unique<Session>(shared, fx.host);
        TFormItemTree* w = &session->window();
        w->show();
        QApplication::processEvents();   // FormShow, layout and painting
        const bool filled = benchdata::filled(w->bsSkinTreeView1(), roots);
        state.PauseTiming();
        // The refusal timer found by its name, a search the open does not do: untimed.
        if (!filled || probe::part<QTimer>(*w, "Timer1")->isActive())
            state.SkipWithError("window not filled or refused");
        session.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * roots * (kChildren + 1));
}
BENCHMARK(BM_WindowOpen)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// The two category dialogs as ShowForm makes them beside the open window, and the first
// show of one (its polish under the skin and its first paint).
void BM_CategoryDialogs(benchmark::State& state) {
    benchdata::CategoryFixture& fx = fixture(0);
    const benchdata::WindowSetting setting(fx);
    Session session(shared, fx.host);
    TFormItemTree* w = &session.window();
    w->show();
    QApplication::processEvents();
    for (auto _ : state) {
        const std::unique_ptr<TFormTopItem> top = session.makeTopItemDialog(w);
        const std::unique_ptr<TFormHiItem> hi = session.makeHiItemDialog(w);
        top->show();
        QApplication::processEvents();
        if (!top->isVisible()) state.SkipWithError("dialog not shown");
        state.PauseTiming();
        top->hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CategoryDialogs)->Unit(benchmark::kMillisecond);

// ---- in rounds: the window, and the same Designer form without the skin filled through
// the raw API and through Qt's SQL module --------------------------------------------------

// The form's statements, read as the window reads them, into the same widgets.
struct PlainForm {
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    Ui::TFormItemTree ui;
    PlainForm() { ui.setupUi(dialog.get()); }
    void show() {
        dialog->show();
        QApplication::processEvents();
    }
};

void windowOpen(int roots) {
    benchdata::CategoryFixture& fx = benchdata::fixtureOf<benchdata::AsciiCategories>(roots);
    const benchdata::WindowSetting setting(fx);
    const plat::ConnectionParams params = fx.db.params();
    const QString rights = fx.host + QStringLiteral("/Power.dat");
    const auto check = [roots](QTreeWidget* t) {
        if (!benchdata::filled(t, roots)) throw std::runtime_error("window not filled");
    };
    std::unique_ptr<Session> ours;
    std::unique_ptr<PlainForm> form;
    std::unique_ptr<rawfb::RawFirebird> raw;
    const QString qtName = QStringLiteral("window");
    const auto closeAll = [&] {
        ours.reset();
        form.reset();
        raw.reset();
        qtpeer::close(qtName);
        QApplication::processEvents();
    };
    rounds::compare(QStringLiteral("window"), QString::number(roots),
        {{QStringLiteral("ours"), [&] {
              ours = std::make_unique<Session>(shared, fx.host);
              ours->window().show();
              QApplication::processEvents();
              check(ours->window().bsSkinTreeView1());
          }, closeAll},
         {QStringLiteral("raw"), [&] {
              raw = std::make_unique<rawfb::RawFirebird>(params);
              const plat::DataPacket power = plat::readDataPacketFile(rights);
              form = std::make_unique<PlainForm>();
              constexpr auto kept = rawfb::RawStatement::Free::AtDetach;
              ITransaction* reads = raw->beginRead();   // kept for every read, as the window's connection
              rawfb::RawStatement departments(*raw, catsql::Departments, kept);
              form->ui.ComboBox3->addItems(departments.nodeTexts(reads));
              rawfb::RawStatement tops(*raw, catsql::TopItems, kept);
              rawfb::RawStatement children(*raw, catsql::HiItemsOfTopItems, kept);
              const QStringList top = tops.nodeTexts(reads);
              const QHash<QString, QStringList> byRoot = children.nodeTextsByRoot(reads, 2);
              benchdata::PeerTree(form->ui.bsSkinTreeView1).fill(top, [&](const QString& code) { return byRoot.value(code); });
              rawfb::RawStatement formData(*raw, QStringLiteral("SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME"),
                                           kept);
              formData.bind(0, QString::fromLatin1(TFormItemTree::FormName));
              rawfb::RawStatement param(*raw, QStringLiteral("select * from PUB_PARAM "), kept);
              if (formData.nodeTexts(reads).isEmpty() || param.nodeTexts(reads).isEmpty() || power.rows.isEmpty())
                  throw std::runtime_error("wrong rows");
              reads->commit(&raw->status());
              form->show();
              check(form->ui.bsSkinTreeView1);
          }, closeAll},
         {QStringLiteral("qt"), [&] {
              QSqlDatabase db = qtpeer::open(params, qtName);
              const plat::DataPacket power = plat::readDataPacketFile(rights);
              form = std::make_unique<PlainForm>();
              QSqlQuery departments(catsql::Departments, db);
              form->ui.ComboBox3->addItems(benchdata::nodeTexts(departments));
              QSqlQuery tops(catsql::TopItems, db);
              const QStringList top = benchdata::nodeTexts(tops);
              QSqlQuery children(db);
              children.setForwardOnly(true);
              children.exec(catsql::HiItemsOfTopItems);
              const QHash<QString, QStringList> byRoot = benchdata::childrenByRoot(children);
              benchdata::PeerTree(form->ui.bsSkinTreeView1).fill(top, [&](const QString& code) { return byRoot.value(code); });
              QSqlQuery formData(db);
              formData.prepare(QStringLiteral("SELECT * FROM SYS_FORMDATA WHERE Form_name = :FORM_NAME"));
              formData.bindValue(QStringLiteral(":FORM_NAME"), QString::fromLatin1(TFormItemTree::FormName));
              formData.exec();
              QSqlQuery param(QStringLiteral("select * from PUB_PARAM "), db);
              if (benchdata::nodeTexts(formData).isEmpty() || benchdata::nodeTexts(param).isEmpty() || power.rows.isEmpty())
                  throw std::runtime_error("wrong rows");
              form->show();
              check(form->ui.bsSkinTreeView1);
          }, closeAll}});
}
// One registration per size, so that --rounds_filter=WindowOpen0 counts the fixed cost alone.
void WindowOpen0() { windowOpen(0); }
void WindowOpen2000() { windowOpen(2000); }
BENCH_ROUNDS(WindowOpen0);
BENCH_ROUNDS(WindowOpen2000);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
