// The busy cursor: on while a database call has run for more than about half a second, off
// when it ends, and never for a quick call.
#include "TestDatabase.h"
#include "platform/core/Errors.h"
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
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME) VALUES ('01', 'x')"));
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

    plat::ConnectionParams p = db.params();
    p.lockTimeoutSeconds = 2;
    plat::Connection c;
    c.open(p);
    QElapsedTimer t;
    t.start();
    c.select(QStringLiteral("SELECT COUNT(*) FROM PROD_TOPITEM"), {});
    if (t.elapsed() < 400) EXPECT_TRUE(seen.empty()) << "a quick call showed the busy cursor";
    seen.clear();

    auto holder = db.connect();
    plat::Transaction held = holder->begin();
    holder->execute(QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = 'holder'"), {}, &held);
    EXPECT_THROW(c.execute(QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = 'waits'"), {}), plat::DatabaseError);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].busy);
    EXPECT_EQ(seen[0].cursor, int(Qt::WaitCursor));
    EXPECT_FALSE(seen[1].busy);
    EXPECT_EQ(seen[1].cursor, -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
