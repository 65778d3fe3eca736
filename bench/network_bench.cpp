// The window's user actions over a network: a private Firebird server on loopback, reached
// directly and through a link that delays each byte 1 ms and 10 ms each way (LinkProxy), on
// 200 and 2,000 major categories with 10 mid categories each (ASCII data). Each action is
// timed and its round trips counted (the link's turns) for:
//   ours  the window TFormItemTree on the server entry, driven with real keys and clicks
//   raw   the Firebird OO API doing the same work in the fewest round trips: one attachment,
//         statements prepared once, the reads in one read-only transaction, the children of
//         all roots in one statement, each write one executable block (the lock and the
//         change) between its transaction's start and commit
//   qt    Qt's SQL module over QIBASE running the statements a plain Qt program would
// Actions: the window's first show (attach, rights, departments, tree, FormShow); a
// department typed into ComboBox3; a click on a mid category (the grid's load); a name typed
// into the grid and the row left (post and apply); the header saved with F2 over the row;
// the machine export confirmed. The grid's rows and the machines grow with the catalogue
// (a tenth of the major categories each), so a count that grows with them shows.
// Rounds (--rounds) are capped over the slow links; each peer's line ends with its median
// turns. Google Benchmark runs the same peers with the turns as a counter.
// The server: the one of FBTEST_* when set (scripts/perf.sh starts one), else one of its own.
// The peers and the actions: network/NetBench.h, NetCompared.cpp and NetOurs.cpp.
#include "network/NetBench.h"

#include "RawFirebird.h"
#include "Rounds.h"
#include "TestEnv.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstring>
#include <string>

using namespace app;

namespace {

using namespace netbench;

// ---- running them ------------------------------------------------------------------------

struct Action {
    const char* key;
    Builder build;
};
const Action kActions[] = {
    {"net-show", buildShow},     {"net-department", buildDepartment}, {"net-click", buildClick},
    {"net-post", buildPost},     {"net-header", buildHeader},         {"net-export", buildExport},
    {"net-categorysave", buildCategorySave}, {"net-categorydelete", buildCategoryDelete},
    {"net-taxkind", buildTaxKind}, {"net-exportopen", buildExportOpen}, {"net-close", buildClose},
};
constexpr int kSizes[] = {200, 2000};
constexpr int kDelays[] = {0, 1, 10};

// Over a slow link a run takes many round trips: few rounds there.
int maxRounds(int delayMs) { return delayMs >= 10 ? 1 : delayMs >= 1 ? 3 : 0; }

// Each run's turns: counted from its start.
void countTurns(Comparison& cmp, const Link& l) {
    if (!l.proxy) return;
    for (rounds::Peer& p : cmp.peers) {
        p.run = [run = p.run, &l] {
            l.reset();
            run();
        };
        p.counted = [&l] { return l.turns(); };
    }
}

void compareAll(const Action& a) {
    for (int delay : kDelays)
        for (int size : kSizes) {
            const Catalogue& c = catalogue(size);
            const Link& l = link(delay);
            Comparison cmp;
            l.settingUp();
            a.build(cmp, c, l);
            l.measuring();
            countTurns(cmp, l);
            rounds::compare(QLatin1String(a.key), QStringLiteral("%1 / %2").arg(size).arg(l.name()), cmp.peers, 0,
                            maxRounds(delay));
        }
}

void NetShow() { compareAll(kActions[0]); }
void NetDepartment() { compareAll(kActions[1]); }
void NetClick() { compareAll(kActions[2]); }
void NetPost() { compareAll(kActions[3]); }
void NetHeader() { compareAll(kActions[4]); }
void NetExport() { compareAll(kActions[5]); }
BENCH_ROUNDS(NetShow);
BENCH_ROUNDS(NetDepartment);
BENCH_ROUNDS(NetClick);
BENCH_ROUNDS(NetPost);
BENCH_ROUNDS(NetHeader);
BENCH_ROUNDS(NetExport);
void NetOthers() {
    for (size_t i = 6; i < std::size(kActions); ++i) compareAll(kActions[i]);
}
BENCH_ROUNDS(NetOthers);

// Google Benchmark: each peer of each action on its own, the turns per run as a counter.
void registerBenchmarks() {
    for (const Action& a : kActions)
        for (const char* peer : {"ours", "raw", "qt"}) {
            if (std::strcmp(peer, "ours") != 0 && &a >= &kActions[6]) continue;   // counted on ours alone
            for (int delay : kDelays)
                for (int size : kSizes) {
                    const std::string name = std::string("BM_") + a.key + "/" + peer + "/" + std::to_string(delay) +
                                             "ms/" + std::to_string(size);
                    benchmark::RegisterBenchmark(name.c_str(), [a, peer, delay, size](benchmark::State& state) {
                        const Catalogue& c = catalogue(size);
                        const Link& l = link(delay);
                        Comparison cmp;
                        l.settingUp();
                        a.build(cmp, c, l);
                        l.measuring();
                        rounds::Peer* p = nullptr;
                        for (rounds::Peer& each : cmp.peers)
                            if (each.name == QLatin1String(peer)) p = &each;
                        double turns = 0;
                        for (auto _ : state) {
                            l.reset();
                            p->run();
                            state.PauseTiming();
                            turns += l.turns();
                            if (p->after) p->after();
                            state.ResumeTiming();
                        }
                        if (l.proxy) state.counters["turns"] = benchmark::Counter(turns, benchmark::Counter::kAvgIterations);
                    })->Iterations(delay >= 10 ? 1 : 3)->Unit(benchmark::kMillisecond);
                }
        }
}

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    registerBenchmarks();
    const int rc = rawfb::runBenchmarks(argc, argv);
    return rc;
}
