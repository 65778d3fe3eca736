#pragma once
// Side-by-side comparisons in rounds: every peer of a comparison runs once per round, the
// order rotating from round to round, all inside one process, so that the machine's load
// weighs on every peer alike. A ratio is taken round by round (ours / peer) and reported as
// the median with its interquartile range; Google Benchmark's medians, taken minutes apart,
// swing too much on a shared machine to be divided.
//   <binary> --rounds=N [--rounds_filter=TEXT] [--rounds_out=FILE] [--rounds_peer=NAME]
// runs the comparisons registered with BENCH_ROUNDS instead of the benchmarks; --rounds_peer
// runs that peer alone (to count its system calls, say), with no ratio.
#include <QString>
#include <functional>
#include <vector>

namespace rounds {

struct Peer {
    QString name;                      // "ours" first, then "raw", "qt"
    std::function<void()> run;         // timed
    std::function<void()> after = {};  // untimed clean-up after each run
    // A figure of each run besides its time (the round trips a link counted, say), read after
    // the run and before after(); its median goes into a last column of the peer's line.
    std::function<double()> counted = {};
};

// key names the comparison (a row of docs/performance.md), size its size as the table shows it.
// A comparison of short runs asks for at least minRounds rounds, more than --rounds when its
// spread needs them; a comparison of long runs (over a slow link) caps them at maxRounds (0: no
// cap). The rounds run are reported with the figures.
void compare(const QString& key, const QString& size, const std::vector<Peer>& peers, int minRounds = 0,
             int maxRounds = 0);

int add(const char* name, void (*comparison)());

// Handles --rounds: runs the comparisons and gives true; false when not asked to.
bool runIfAsked(int argc, char** argv);

} // namespace rounds

#define BENCH_ROUNDS(fn) [[maybe_unused]] static const int fn##_rounds = rounds::add(#fn, fn)
