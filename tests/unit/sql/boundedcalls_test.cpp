// Calls bounded in time: a call past the entry's StatementTimeout is cancelled, and a waiting
// thread busy with a read's parts still tells a long call busy.
#include "TestDatabase.h"
#include "TestEnv.h"
#include "TestServer.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/Watchdog.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using plat::Connection;
using plat::DatabaseError;
using plat::NamedConnectionStore;

// A call to a server still running at the entry's StatementTimeout (here a lock wait
// without a limit of its own) is cancelled: the lost-connection error, the transaction it ran
// in gone with all it did, nothing more run in that transaction, and the next call connects
// again from the store.
TEST(BoundedCalls, ACallPastItsBoundIsCancelledAndTheNextCallConnectsAgain) {
    const auto server = testenv::serverDatabase(
        QStringLiteral("bounded"), QStringLiteral("CREATE TABLE T (ID INTEGER, A VARCHAR(10)); CREATE TABLE D (ID INTEGER);"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    const QString store = testenv::writeStore(*server, "LockTimeout=-1\nStatementTimeout=1\n");
    auto holder = std::make_unique<Connection>();
    holder->open(*server);
    holder->execute(QStringLiteral("INSERT INTO T VALUES (1, 'x')"), {});
    plat::Transaction held = holder->begin();
    holder->execute(QStringLiteral("UPDATE T SET A = 'holder' WHERE ID = 1"), {}, &held);

    Connection c;
    c.setStore(NamedConnectionStore(store));
    c.open();
    plat::Transaction tra = c.begin();
    c.execute(QStringLiteral("INSERT INTO D VALUES (1)"), {}, &tra);
    QElapsedTimer t;
    t.start();
    try {
        c.execute(QStringLiteral("UPDATE T SET A = 'late' WHERE ID = 1"), {}, &tra);
        ADD_FAILURE() << "the lock wait was not cancelled";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(int(e.kind()), int(DatabaseError::Kind::LostConnection)) << e.what();
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("資料庫伺服器在 1 秒內沒有回應")))
            << e.what();
    }
    EXPECT_LT(t.elapsed(), 60000);
    EXPECT_FALSE(c.isOpen());
    EXPECT_TRUE(tra.lost());
    EXPECT_FALSE(tra.active());
    for (const QString& sql : {QStringLiteral("INSERT INTO D VALUES (2)"), QStringLiteral("SELECT COUNT(*) FROM D")}) {
        try {
            c.execute(sql, {}, &tra);
            ADD_FAILURE() << "ran in a lost transaction: " << sql.toStdString();
        } catch (const DatabaseError& e) {
            EXPECT_EQ(int(e.kind()), int(DatabaseError::Kind::LostConnection)) << e.what();
        }
    }
    EXPECT_THROW(tra.commit(), DatabaseError);
    EXPECT_FALSE(c.isOpen());
    held.rollback();

    EXPECT_EQ(c.select(QStringLiteral("SELECT COUNT(*) FROM D"), {}).rows[0][0].toLongLong(), 0);
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(c.execute(QStringLiteral("UPDATE T SET A = 'again' WHERE ID = 1"), {}), 1);
    EXPECT_EQ(holder->select(QStringLiteral("SELECT A FROM T"), {}).rows[0][0].toString(), QStringLiteral("again"));
}

// A waiting thread that keeps finding work (a read's parts) still reports a long call busy
// at its time, and goes on with its work until the call ends.
TEST(BoundedCalls, AThreadBusyWithPartsStillTellsALongCallBusy) {
    std::vector<bool> told;
    plat::BusyHandler previous = plat::setBusyHandler([&](bool busy) { told.push_back(busy); });
    std::atomic<bool> end{false};
    const std::function<void()> call = [&] {
        while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int rounds = 0;
    const std::function<bool()> meanwhile = [&] {
        // Ends the call once it was told busy; after about 5 s in any case, so that a fault
        // fails the test rather than hanging it.
        if (!told.empty() || ++rounds > 5000) end = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    bool cancelled = false;
    {
        plat::Watchdog dog;
        dog.run(nullptr, 0, call, cancelled, &meanwhile);
    }
    plat::setBusyHandler(previous);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_FALSE(cancelled);
    EXPECT_LT(rounds, 5000);
}
