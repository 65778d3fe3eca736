/*
 * Runs registered comparisons round by round and reports each peer's median time as a
 * tab-separated line. Comparisons enter the registry during static initialization; runIfAsked
 * later reads the options into the variables below and calls the matching ones. Each calls
 * compare(), which depends on those variables being set already.
 */
#include "Rounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace rounds {

namespace {

struct Registered {
    const char* name;
    void (*fn)();
};

// A local static is built on first use, so add() works from another source file's static
// initializer, whatever the initialization order.
std::vector<Registered>& registry() {
    static std::vector<Registered> all;
    return all;
}

int roundsWanted = 0;
QString outFile;
QString onlyPeer;

// Sorts its own copy and interpolates between neighbours; v must not be empty. For 1, 2, 3, 4 and
// q 0.25, pos is 0.75, giving 1 + (2 - 1) * 0.75 = 1.75.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const size_t lo = size_t(pos);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

// The file is reopened to append for each line, so finished results stay if a later comparison
// fails; earlier contents are kept too.
void report(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    if (outFile.isEmpty()) return;
    QFile f(outFile);
    if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

void compare(const QString& key, const QString& size, const std::vector<Peer>& allPeers, int minRounds,
             int maxRounds) {
    std::vector<Peer> peers;
    for (const Peer& p : allPeers)
        if (onlyPeer.isEmpty() || p.name == onlyPeer) peers.push_back(p);
    if (peers.empty()) return;
    // A peer alone runs as many rounds as asked, so that counts taken at two numbers of
    // rounds tell one run's share from the set-up's.
    const bool alone = !onlyPeer.isEmpty();
    // With --rounds=5 and minRounds 20 this gives 20, or 5 for a peer alone; the cap below applies
    // to both.
    int rounds = alone ? roundsWanted : std::max(roundsWanted, minRounds);
    if (maxRounds > 0) rounds = std::min(rounds, maxRounds);
    const size_t n = peers.size();
    std::vector<std::vector<double>> ms(n), counts(n);
    // One round more than counted: the first warms caches, prepared statements and fonts.
    for (int round = 0; round <= rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            // With three peers, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            const size_t p = (size_t(round) + k) % n;
            QElapsedTimer t;
            t.start();
            peers[p].run();
            // The time is read before counted() and after(), so neither is part of it.
            const double elapsed = double(t.nsecsElapsed()) / 1e6;
            const double count = peers[p].counted ? peers[p].counted() : 0;
            if (peers[p].after) peers[p].after();
            if (round > 0) {
                ms[p].push_back(elapsed);
                counts[p].push_back(count);
            }
        }
    }
    for (size_t p = 0; p < n; ++p) {
        QString line = QStringLiteral("%1\t%2\t%3\t%4").arg(key, size, peers[p].name).arg(quantile(ms[p], 0.5), 0, 'f', 4);
        if (p > 0 && !alone) {
            std::vector<double> ratios;
            // Index r is the same round for both peers. If the first took 2 ms and this one 4 ms,
            // the ratio is 0.5: below 1 the first is faster.
            for (size_t r = 0; r < ms[p].size(); ++r) ratios.push_back(ms[0][r] / ms[p][r]);
            line += QStringLiteral("\t%1\t%2\t%3")
                        .arg(quantile(ratios, 0.5), 0, 'f', 3)
                        .arg(quantile(ratios, 0.25), 0, 'f', 3)
                        .arg(quantile(ratios, 0.75), 0, 'f', 3);
        } else {
            // Empty ratio columns keep the round count in the same column on every line.
            line += QStringLiteral("\t\t\t");
        }
        line += QStringLiteral("\t%1").arg(rounds);
        if (peers[p].counted) line += QStringLiteral("\t%1").arg(quantile(counts[p], 0.5), 0, 'f', 1);
        report(line);
    }
}

// The result merely gives BENCH_ROUNDS a value to initialize its static with, which makes the call
// happen before main. The name's pointer is kept, so its text must live as long as the program.
int add(const char* name, void (*comparison)()) {
    registry().push_back({name, comparison});
    return int(registry().size());
}

bool runIfAsked(int argc, char** argv) {
    QString filter;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--rounds=", 9) == 0) roundsWanted = std::atoi(a + 9);
        else if (std::strncmp(a, "--rounds_filter=", 16) == 0) filter = QString::fromLocal8Bit(a + 16);
        else if (std::strncmp(a, "--rounds_out=", 13) == 0) outFile = QString::fromLocal8Bit(a + 13);
        else if (std::strncmp(a, "--rounds_peer=", 14) == 0) onlyPeer = QString::fromLocal8Bit(a + 14);
    }
    // A missing, zero or non-numeric count ends here, as atoi gives 0 for text that is no number.
    if (roundsWanted <= 0) return false;
    for (const Registered& r : registry()) {
        if (!filter.isEmpty() && !QString::fromLatin1(r.name).contains(filter)) continue;
        // Progress goes to stderr, leaving stdout to the result lines.
        std::fprintf(stderr, "== %s\n", r.name);
        r.fn();
    }
    return true;
}

} // namespace rounds
