// The machine export dialog next to the raw Firebird API running the same statements,
// over 200 and 2,000 machines of which half carry a mark of the minor category:
//   the showing (ticks: one look-up of all marks, then one per machine, each in its own
//   transaction)                                     vs  the same selects raw
//   one confirmation (the minor category's row locked, read, delete, look-up and insert per
//   ticked machine, look-up and renewal per former mark, in one transaction)
//                                                    vs  the same statements raw
#include "AppTexts.h"
#include "SharedState.h"
#include "BenchData.h"
#include "RawFirebird.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/ExportStatements.h"
#include "dialogs/FrmExpMch.h"
#include "platform/core/CodePage.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QApplication>
#include <QListWidget>
#include <map>
#include <memory>
#include <vector>

using namespace app;

namespace {

// Seeding, the dialog and the raw statements share this one key, so both sides work on the same
// marks.
const QString kItem = QStringLiteral("0001");

// Padded to four digits so that text order is number order: 7 gives 0007 and 1999 gives 1999. That
// holds up to 9999; a fifth digit would sort 10000 before 2000.
QString machineNo(int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }
// Even numbers carry a mark, so an even machine count has exactly machines / 2 of them, the figure
// the checks below expect. An odd count would not fit: 5 machines give 3 marks (0, 2, 4), but 5 /
// 2 is 2.
bool marked(int i) { return i % 2 == 0; }

struct Fixture {
    TestDatabase db{TestDatabase::Writes::Forced};
    explicit Fixture(int machines) {
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        // The minor category itself: a confirmation locks its row first.
        conn.execute(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) VALUES (?, ?, ?)"),
                     {kItem, QStringLiteral("小類"), QStringLiteral("G1")}, &tra);
        for (int i = 0; i < machines; ++i) {
            // Splitting the number at 250 keeps both trailing parts of the address below 256:
            // machine 1999 gets 7 and 249.
            conn.execute(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) "
                                        "VALUES (?, ?, ?, ?, ?, ?)"),
                         {machineNo(i), QStringLiteral("POS"), QStringLiteral("收銀機%1").arg(i),
                          QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), 9100, QStringLiteral("一樓")},
                         &tra);
            // Seeded with the state INSERT, so a mark that BM_ConfirmDialog later counts as UPDATE
            // has been rewritten since the seeding.
            if (marked(i))
                conn.execute(QStringLiteral("INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
                                            "VALUES (?, ?, ?, ?, ?)"),
                             {machineNo(i), kItem, QStringLiteral("INSERT"), QStringLiteral("2024/01/01"),
                              QStringLiteral("20240101-080000 000")},
                             &tra);
        }
        // The benchmarks read through connections of their own, which see these rows only once
        // they are committed.
        tra.commit();
    }
};

Fixture& fixture(int machines) { return benchdata::fixtureOf<Fixture>(machines); }

// The dialog alone, on a connection of the benchmark's: no window, so no session.
SharedState shared;

// The dialog as the button fills it: one entry per machine, in MCH_NO order.
std::unique_ptr<TFormExpMch> makeDialog(plat::Connection& conn, int machines) {
    auto d = std::make_unique<TFormExpMch>(conn, shared);
    for (int i = 0; i < machines; ++i)
        d->AddEntry(machineNo(i) + QStringLiteral(",收銀機%1,一樓").arg(i));
    return d;
}

// Counts from the list's check boxes, so the benchmark judges what the user would see. A partially
// checked entry would not count.
int tickCount(const TFormExpMch& d) {
    int n = 0;
    for (int i = 0; i < d.CheckListBox1()->count(); ++i)
        if (d.CheckListBox1()->item(i)->checkState() == Qt::Checked) ++n;
    return n;
}

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

// PROD_ITEM_MCH column positions: MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME.
const std::vector<unsigned> kKeyColumns{1, 0};

// ---- the showing -------------------------------------------------------------------------

void BM_ShowDialog(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    plat::Connection conn;
    conn.open(fx.db.params());
    // The shared state outlives each benchmark, so the category is set here again instead of
    // relying on an earlier run.
    shared.ExpItemId = kItem;
    auto d = makeDialog(conn, machines);
    for (auto _ : state) {
        d->FormShow();
        // The count is taken inside the timed loop, so its walk over the list is part of the
        // measured time. SkipWithError does not leave the loop body: the pass runs to its end and
        // the loop stops after it.
        if (tickCount(*d) != machines / 2) state.SkipWithError("wrong ticks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ShowDialog)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ShowRawApi(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    rawfb::RawFirebird raw(fx.db.params());
    // Both statements are built once, outside the loop, so a pass times only transactions, binding
    // and selects.
    rawfb::RawStatement marks(raw, exportsql::SelectMarks);
    rawfb::RawStatement mark(raw, exportsql::SelectMark);
    std::vector<char> ticks(machines);
    for (auto _ : state) {
        // Every machine starts ticked and a look-up without a result clears its tick. With 200
        // machines the 100 odd ones are cleared and n ends at 100.
        std::fill(ticks.begin(), ticks.end(), 1);
        ITransaction* t = raw.beginRead();
        marks.bind(QStringLiteral("PD_ITEMID"), kItem);
        // Without a single mark the loop below is skipped, so no look-up per machine runs and n
        // stays 0.
        const bool any = !marks.select(t, kKeyColumns).empty();
        // A successful commit also releases the transaction object, so it needs no release call
        // and must not be used afterwards.
        t->commit(&raw.status());
        int n = 0;
        for (int i = 0; i < machines && any; ++i) {
            // Each look-up gets its own transaction, as in the dialog's showing: 2,000 machines
            // cost 2,001 transactions a pass, and leaving this out would flatter the raw side.
            ITransaction* ti = raw.beginRead();
            mark.bind(QStringLiteral("PD_ITEMID"), kItem);
            mark.bind(QStringLiteral("MCH_NO"), machineNo(i));
            if (mark.select(ti, kKeyColumns).empty()) ticks[size_t(i)] = 0;
            ti->commit(&raw.status());
            n += ticks[size_t(i)];
        }
        if (n != machines / 2) state.SkipWithError("wrong ticks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ShowRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- one confirmation ---------------------------------------------------------------------

void BM_ConfirmDialog(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    plat::Connection conn;
    conn.open(fx.db.params());
    shared.ExpItemId = kItem;
    auto d = makeDialog(conn, machines);
    d->FormShow();   // the stored 500 ticks: each confirmation leaves the same marks
    for (auto _ : state) d->BitBtn1Click();
    // Checked once after the loop, so the query is not timed. A result without rows reads as 0 and
    // fails the check too.
    const plat::ResultSet r = conn.select(
        QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM_MCH WHERE PD_ITEMID = ? AND STATE = 'UPDATE'"), {kItem});
    if (r.rows.value(0).value(0).toInt() != machines / 2) state.SkipWithError("marks not renewed");
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ConfirmDialog)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ConfirmRawApi(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    rawfb::RawFirebird raw(fx.db.params());
    rawfb::RawStatement lock(raw, exportsql::LockItem);
    rawfb::RawStatement marks(raw, exportsql::SelectMarks);
    rawfb::RawStatement remove(raw, exportsql::DeleteMarks);
    rawfb::RawStatement mark(raw, exportsql::SelectMark);
    rawfb::RawStatement insert(raw, exportsql::InsertMark);
    rawfb::RawStatement update(raw, exportsql::UpdateMark);
    // Runs in the caller's transaction, so a renewal takes effect only with the commit of the
    // whole confirmation. All five parameters are bound anew on each call, because the same
    // statement serves every mark.
    auto renew = [&](ITransaction* t, const QString& item, const QString& no) {
        update.bind(QStringLiteral("STATE"), exportsql::StateUpdate);
        update.bind(QStringLiteral("CHG_DATE"), TodayText());
        update.bind(QStringLiteral("CHG_TIME"), ChangeTimeText());
        update.bind(QStringLiteral("PD_ITEMID"), item);
        update.bind(QStringLiteral("MCH_NO"), no);
        update.execute(t);
    };
    for (auto _ : state) {
        // Everything up to the commit shares this transaction, so other connections never see the
        // category between the delete and the inserts.
        ITransaction* t = raw.begin();
        lock.bind(QStringLiteral("PD_ITEMID"), kItem);
        if (lock.select(t, {0}).empty()) state.SkipWithError("no minor category");
        marks.bind(QStringLiteral("PD_ITEMID"), kItem);
        // Read before the delete, because the last loop needs the former marks after their rows
        // are gone.
        const auto before = marks.select(t, kKeyColumns);
        remove.bind(QStringLiteral("PD_ITEMID"), kItem);
        remove.execute(t);
        for (int i = 0; i < machines; ++i) {
            if (!marked(i)) continue;
            const QString no = machineNo(i);
            mark.bind(QStringLiteral("MCH_NO"), no);
            mark.bind(QStringLiteral("PD_ITEMID"), kItem);
            // The look-up runs in the transaction that did the delete and therefore sees its
            // effect: a machine whose mark was just removed goes on to the insert.
            if (!mark.select(t, kKeyColumns).empty()) {
                renew(t, kItem, no);
                continue;
            }
            insert.bind(QStringLiteral("MCH_NO"), no);
            insert.bind(QStringLiteral("PD_ITEMID"), kItem);
            insert.bind(QStringLiteral("STATE"), exportsql::StateInsert);
            insert.bind(QStringLiteral("CHG_DATE"), TodayText());
            insert.bind(QStringLiteral("CHG_TIME"), ChangeTimeText());
            insert.execute(t);
        }
        // kKeyColumns asks for column 1 and then column 0, so row[0] is the category and row[1]
        // the machine number. A former mark that was inserted again above is found here and
        // renewed, while one whose machine is no longer ticked is not found and stays deleted.
        // With 2,000 machines that makes 1,000 inserts and 1,000 renewals a pass.
        for (const auto& row : before) {
            mark.bind(QStringLiteral("PD_ITEMID"), row[0]);
            mark.bind(QStringLiteral("MCH_NO"), row[1]);
            if (!mark.select(t, kKeyColumns).empty()) renew(t, row[0], row[1]);
        }
        t->commit(&raw.status());
        // Each pass must find as many marks as the one before it left, otherwise the passes would
        // not do equal work.
        if (before.size() != size_t(machines / 2)) state.SkipWithError("wrong marks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ConfirmRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    // Qt needs the application object before any widget exists, and the dialog benchmarks create
    // widgets.
    QApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
