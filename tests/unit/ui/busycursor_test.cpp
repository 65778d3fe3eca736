// The busy cursor: on while a call to a server has run for more than about half a second,
// off when it ends, and never for a quick call.
#include "TestServer.h"
#include "platform/core/Errors.h"
#include "platform/sql/Connection.h"
#include "platform/ui/BusyCursor.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The cursor as the handler left it, one entry per report.
struct Seen {
    bool busy;
    int cursor;   // -1: no override cursor
};

} // namespace

TEST(BusyCursor, ShownWhileALockWaitRunsAndGoneAfter) {
    auto server = testenv::serverDatabase(QStringLiteral("busy"), QStringLiteral("CREATE TABLE T (A VARCHAR(10));"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    std::vector<Seen> seen;
    plat::BusyCursor busyCursor;
    plat::BusyHandler real = plat::setBusyHandler(nullptr);
    plat::setBusyHandler([&](bool busy) {
        real(busy);
        const QCursor* c = QGuiApplication::overrideCursor();
        seen.push_back({busy, c ? int(c->shape()) : -1});
    });
    struct Restore {
        plat::BusyHandler& h;
        ~Restore() { plat::setBusyHandler(h); }
    } restore{real};

    plat::ConnectionParams p = *server;
    p.lockTimeoutSeconds = 2;
    plat::Connection c;
    c.open(p);
    c.execute(QStringLiteral("INSERT INTO T VALUES ('x')"), {});
    seen.clear();
    QElapsedTimer t;
    t.start();
    c.select(QStringLiteral("SELECT COUNT(*) FROM T"), {});
    if (t.elapsed() < 400) {
        EXPECT_TRUE(seen.empty()) << "a quick call showed the busy cursor";
    }
    seen.clear();

    plat::Connection holder;
    holder.open(*server);
    plat::Transaction held = holder.begin();
    holder.execute(QStringLiteral("UPDATE T SET A = 'holder'"), {}, &held);
    EXPECT_THROW(c.execute(QStringLiteral("UPDATE T SET A = 'waits'"), {}), plat::DatabaseError);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].busy);
    EXPECT_EQ(seen[0].cursor, int(Qt::WaitCursor));
    EXPECT_FALSE(seen[1].busy);
    EXPECT_EQ(seen[1].cursor, -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
