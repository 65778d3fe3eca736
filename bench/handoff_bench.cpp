// What the watchdog's hand-off costs a call to a server: the call runs on the connection's
// own thread while the calling thread waits and watches it.
//   an empty call handed over and waited for   vs  the same call in place
//   a key look-up on the test command's loopback server (FBTEST_*; skipped without one):
//   through the connection (handed over, in the kept read transaction)  vs  the raw API on
//   the calling thread with a read transaction of its own kept as well
#include "RawFirebird.h"
#include "TestEnv.h"
#include "TestServer.h"
#include "platform/core/CodePage.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Watchdog.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>

#include <QCoreApplication>
#include <optional>
#include <vector>

using namespace Firebird;

namespace {

void BM_HandOffEmptyCall(benchmark::State& state) {
    plat::Watchdog dog;
    dog.setInPlace(state.range(0) == 0);
    bool cancelled = false;
    int n = 0;
    const std::function<void()> call = [&n] { ++n; };
    for (auto _ : state) dog.run(nullptr, 60000, call, cancelled);
    if (n != int(state.iterations())) state.SkipWithError("calls lost");
    state.SetLabel(state.range(0) ? "handed over" : "in place");
}
BENCHMARK(BM_HandOffEmptyCall)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

const std::optional<plat::ConnectionParams>& server() {
    static const std::optional<plat::ConnectionParams> p = testenv::serverDatabase(
        QStringLiteral("handoff"),
        QStringLiteral("CREATE TABLE K (ID VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(20));"
                       "INSERT INTO K VALUES ('0001', 'first');"));
    return p;
}

void BM_ServerLookupOurs(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no test server (FBTEST_PORT unset)");
        return;
    }
    plat::Connection c;
    c.open(*server());
    const QString sql = QStringLiteral("SELECT NAME FROM K WHERE ID = ?");
    for (auto _ : state) benchmark::DoNotOptimize(c.select(sql, {QStringLiteral("0001")}));
}
BENCHMARK(BM_ServerLookupOurs)->Unit(benchmark::kMicrosecond);

void BM_ServerLookupRawApi(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("no test server (FBTEST_PORT unset)");
        return;
    }
    rawfb::RawFirebird raw(*server());
    ThrowStatusWrapper& s = raw.status();
    ITransaction* reads = raw.beginRead();
    rawfb::RawStatement st(raw, QStringLiteral("SELECT NAME FROM K WHERE ID = :ID"));
    st.bind(QStringLiteral("ID"), QStringLiteral("0001"));
    for (auto _ : state) benchmark::DoNotOptimize(st.select(reads, {0}));
    reads->commit(&s);
}
BENCHMARK(BM_ServerLookupRawApi)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    return rawfb::runBenchmarks(argc, argv);
}
