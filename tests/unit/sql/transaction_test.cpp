// The connection's transactions: each execute committed at once, the guard that rolls back
// unless committed, the read-only transaction the opens share, snapshots, and a read shown in
// parts.
#include "ConnectionHelpers.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "TestServer.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"

#include <QFile>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using plat::Connection;
using plat::DatabaseError;
using plat::NamedConnectionStore;
using plat::PlatformError;

TEST(Transactions, EachExecuteIsCommittedAtOnceAndTheGuardRollsBack) {
    TestDatabase db;
    auto c = db.connect();
    const QString insert = QStringLiteral("INSERT INTO prod_depart (PD_DEPID) VALUES (?)");
    c->execute(insert, {QStringLiteral("A")});
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart"), 1);   // seen by another attachment

    {
        plat::Transaction t = c->begin();
        EXPECT_TRUE(t.active());
        c->execute(insert, {QStringLiteral("B")}, &t);
        EXPECT_EQ(c->select(QStringLiteral("SELECT COUNT(*) FROM prod_depart"), {}, &t).rows[0][0].toLongLong(), 2);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart"), 1);   // not yet for others
    }   // not committed: rolled back
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart"), 1);

    {
        plat::Transaction t = c->begin();
        c->execute(insert, {QStringLiteral("C")}, &t);
        plat::Transaction moved = std::move(t);
        EXPECT_FALSE(t.active());
        moved.commit();
        EXPECT_FALSE(moved.active());
    }
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart WHERE PD_DEPID = 'C'"), 1);

    // A failing statement inside the transaction leaves the earlier ones to the guard.
    {
        plat::Transaction t = c->begin();
        c->execute(insert, {QStringLiteral("D")}, &t);
        EXPECT_THROW(c->execute(insert, {QStringLiteral("A")}, &t), DatabaseError);
    }
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart WHERE PD_DEPID = 'D'"), 0);
}

TEST(Transactions, AnOpenReadsInAReadOnlyTransactionAndWritersWrite) {
    TestDatabase db;
    auto c = db.connect();
    // MON$ISOLATION_MODE 2: read committed with record versions.
    const QString mine = QStringLiteral(
        "SELECT MON$READ_ONLY, MON$ISOLATION_MODE FROM MON$TRANSACTIONS "
        "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION");
    const plat::ResultSet read = c->select(mine, {});
    ASSERT_EQ(read.rows.size(), 1);
    EXPECT_EQ(read.rows[0][0].toInt(), 1);
    EXPECT_EQ(read.rows[0][1].toInt(), 2);

    plat::Transaction t = c->begin();
    const plat::ResultSet grouped = c->select(mine, {}, &t);
    ASSERT_EQ(grouped.rows.size(), 1);
    EXPECT_EQ(grouped.rows[0][0].toInt(), 0);
    EXPECT_EQ(grouped.rows[0][1].toInt(), 2);
    t.rollback();

    // A procedure run through an open may write: it gets a writer's transaction.
    c->execute(QStringLiteral("CREATE PROCEDURE ADD_DEPART (ID VARCHAR(10)) RETURNS (N INTEGER) AS BEGIN "
                              "INSERT INTO prod_depart (PD_DEPID) VALUES (:ID); N = 1; END"),
               {});
    EXPECT_EQ(c->select(QStringLiteral("EXECUTE PROCEDURE ADD_DEPART(?)"), {QStringLiteral("P")}).rows[0][0].toInt(), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart WHERE PD_DEPID = 'P'"), 1);

    // The opens leave only the one read-only transaction they share; every writer has ended.
    for (int i = 0; i < 3; ++i) c->select(QStringLiteral("SELECT COUNT(*) FROM prod_depart"), {});
    const QString held = QStringLiteral(
        "SELECT COUNT(*) FROM MON$TRANSACTIONS t JOIN MON$ATTACHMENTS a "
        "ON a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
        "WHERE a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND a.MON$SYSTEM_FLAG = 0 AND t.MON$READ_ONLY = ?");
    EXPECT_EQ(db.query(held, {1}).rows[0][0].toLongLong(), 1);
    EXPECT_EQ(db.query(held, {0}).rows[0][0].toLongLong(), 0);
}

TEST(CreateDatabase, ForcedWritesAreOnUnlessTurnedOff) {
    // Users' databases (the demo's among them) and the benchmarks' write synchronously;
    // only the tests' own copies skip it.
    const QString forcedWrites = QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE");
    const TestDatabase unforced;
    EXPECT_EQ(unforced.query(forcedWrites).rows[0][0].toInt(), 0);
    const TestDatabase forced(TestDatabase::Writes::Forced);
    EXPECT_EQ(forced.query(forcedWrites).rows[0][0].toInt(), 1);

    plat::ConnectionParams p = unforced.params();
    p.database = testenv::scratchDir() + QStringLiteral("/created-by-default.fdb");
    QFile::remove(p.database);
    plat::createDatabase(p, QStringLiteral("CREATE TABLE T (A INTEGER);"));
    Connection c;
    c.open(p);
    EXPECT_EQ(c.select(forcedWrites, {}).rows[0][0].toInt(), 1);
    c.close();
    QFile::remove(p.database);
}

TEST(Transactions, ASnapshotSeesNoCommitMadeAfterItBeganAndWritesNothing) {
    TestDatabase db;
    auto reader = db.connect();
    auto writer = db.connect();
    const QString n = QStringLiteral("SELECT COUNT(*) FROM prod_depart");
    const QString insert = QStringLiteral("INSERT INTO prod_depart (PD_DEPID) VALUES (?)");
    plat::Transaction snap = reader->beginSnapshot();
    writer->execute(insert, {QStringLiteral("A")});
    EXPECT_EQ(reader->select(n, {}, &snap).rows[0][0].toLongLong(), 0);
    EXPECT_EQ(reader->select(n, {}).rows[0][0].toLongLong(), 1);   // read committed sees it
    EXPECT_THROW(reader->execute(insert, {QStringLiteral("B")}, &snap), plat::PlatformError);
    snap.commit();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart"), 1);
}

// The opens share one read-only read committed transaction, kept from the first open on: it
// sees each commit of another attachment at the next open, holds back none of the engine's
// garbage collection, and the writes still run in transactions of their own.
TEST(Transactions, OpensShareOneReadCommittedTransactionThatHoldsNothingBack) {
    TestDatabase db;
    auto c = db.connect();
    const QString probe = QStringLiteral(
        "SELECT t.MON$TRANSACTION_ID, t.MON$READ_ONLY, t.MON$ISOLATION_MODE, "
        "(SELECT COUNT(*) FROM prod_depart) FROM MON$TRANSACTIONS t WHERE t.MON$TRANSACTION_ID = CURRENT_TRANSACTION");
    const plat::ResultSet first = c->select(probe, {});
    const qint64 reads = first.rows[0][0].toLongLong();
    EXPECT_EQ(first.rows[0][1].toInt(), 1);   // read-only
    EXPECT_EQ(first.rows[0][2].toInt(), 2);   // read committed, record versions
    EXPECT_EQ(first.rows[0][3].toInt(), 0);

    db.exec(QStringLiteral("INSERT INTO prod_depart (PD_DEPID) VALUES ('Z')"));   // committed elsewhere
    const plat::ResultSet second = c->select(probe, {});
    EXPECT_EQ(second.rows[0][0].toLongLong(), reads);
    EXPECT_EQ(second.rows[0][3].toInt(), 1);

    c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID) VALUES (CAST(CURRENT_TRANSACTION AS VARCHAR(10)))"), {});
    const qint64 writer =
        c->select(QStringLiteral("SELECT MAX(CAST(PD_DEPID AS BIGINT)) FROM prod_depart WHERE PD_DEPID <> 'Z'"), {})
            .rows[0][0]
            .toLongLong();
    EXPECT_GT(writer, reads);

    // Seen from another attachment, the oldest active has moved past the kept transaction.
    const qint64 oldestActive =
        db.query(QStringLiteral("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE")).rows[0][0].toLongLong();
    EXPECT_GT(oldestActive, reads);
    EXPECT_EQ(c->select(probe, {}).rows[0][0].toLongLong(), reads);
}

// A connection lost between two opens takes the kept read transaction with it: the next open
// connects again from the store and reads in a new one, and the close leaves nothing open.
TEST(Transactions, AnOpenAfterALostConnectionConnectsAgainAndReads) {
    TestDatabase db;
    Connection c;
    c.setStore(NamedConnectionStore(db.writeStore()));
    c.open();
    const QString me = QStringLiteral("SELECT CURRENT_CONNECTION, CURRENT_TRANSACTION FROM RDB$DATABASE");
    const plat::ResultSet before = c.select(me, {});
    db.exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"), {before.rows[0][0]});
    const plat::ResultSet after = c.select(me, {});
    EXPECT_NE(after.rows[0][0].toLongLong(), before.rows[0][0].toLongLong());
    EXPECT_NE(after.rows[0][1].toLongLong(), before.rows[0][1].toLongLong());
    EXPECT_TRUE(c.isOpen());
    c.close();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MON$TRANSACTIONS t JOIN MON$ATTACHMENTS a "
                        "ON a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
                        "WHERE a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND a.MON$SYSTEM_FLAG = 0"),
              0);
}

TEST(Transactions, ClosingTheConnectionEndsItsOpenTransaction) {
    TestDatabase db;
    auto c = db.connect();
    plat::Transaction t = c->begin();
    c->execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID) VALUES ('Z')"), {}, &t);
    c->close();   // would otherwise fail to detach and leave the attachment behind
    EXPECT_FALSE(c->isOpen());
    EXPECT_FALSE(t.active());
    EXPECT_THROW(t.commit(), PlatformError);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM prod_depart"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                        "AND MON$SYSTEM_FLAG = 0"), 0);
    c.reset();   // the guard outlives its connection without harm
}

// A read shown in parts: every part reaches the calling thread, in order, before it joins
// the rows, embedded and over a server; a part that cannot be taken fails the read once it
// has ended, and the connection reads on.
TEST(Transactions, AReadShownInPartsGivesEveryRowOnceInOrderOnTheCallingThread) {
    const QString fill = QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 3000) DO BEGIN "
        "INSERT INTO T VALUES (:I, 'row ' || :I); I = I + 1; END END");
    std::vector<std::unique_ptr<Connection>> connections;
    TestDatabase db;
    db.exec(QStringLiteral("CREATE TABLE T (N INTEGER, S VARCHAR(20))"));
    db.exec(fill);
    connections.push_back(db.connect());
    if (const auto server = testenv::serverDatabase(QStringLiteral("parts"), QStringLiteral("CREATE TABLE T (N INTEGER, S VARCHAR(20));"))) {
        connections.push_back(std::make_unique<Connection>());
        connections.back()->open(*server);
        connections.back()->execute(fill, {});
    }
    const QString sql = QStringLiteral("SELECT N, S FROM T ORDER BY N");
    for (const auto& c : connections) {
        SCOPED_TRACE(connections.size() > 1 && c == connections.back() ? "server" : "embedded");
        const std::thread::id self = std::this_thread::get_id();
        QVector<int> seen;
        int parts = 0;
        bool elsewhere = false;
        const std::function<void(const plat::FetchedRows&)> each = [&](const plat::FetchedRows& part) {
            ++parts;
            elsewhere = elsewhere || std::this_thread::get_id() != self;
            for (int r = 0; r < part.size(); ++r) seen.append(part.value(r, 0).toInt());
        };
        plat::FetchedRows all;
        c->select(sql, {}, all, nullptr, &each);
        EXPECT_FALSE(elsewhere);
        EXPECT_GT(parts, 1);
        ASSERT_EQ(seen.size(), 3000);
        ASSERT_EQ(all.size(), 3000);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_EQ(seen[i], i);
            ASSERT_EQ(all.value(i, 0).toInt(), i);
            ASSERT_EQ(all.value(i, 1).toString(), QStringLiteral("row %1").arg(i));
        }

        int taken = 0;
        const std::function<void(const plat::FetchedRows&)> failing = [&](const plat::FetchedRows&) {
            if (++taken == 1) throw PlatformError(QStringLiteral("no room for the part"));
        };
        EXPECT_EQ(errorText([&] { c->select(sql, {}, all, nullptr, &failing); }), QStringLiteral("no room for the part"));
        EXPECT_EQ(c->select(QStringLiteral("SELECT COUNT(*) FROM T"), {}).rows[0][0].toInt(), 3000);
    }
}

// A change whose text ends in RETURNING 1 tells the rows it touched from its own answer: none,
// one, or (undone by the engine) more, with the transaction still usable after it.
TEST(Transactions, AChangeReturningOneTellsTheRowsItTouched) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("CREATE TABLE NOKEY (K INTEGER, V VARCHAR(10))"), {});
    for (int k : {1, 2, 2}) c->execute(QStringLiteral("INSERT INTO NOKEY (K, V) VALUES (?, 'old')"), {k});
    const struct {
        const char* sql;
        int key;
        qint64 touched;
        const char* after;   // the rows' V in K order once committed
    } cases[] = {
        {"UPDATE NOKEY SET V = 'new' WHERE K = ? RETURNING 1", 9, 0, "old,old,old"},
        {"UPDATE NOKEY SET V = 'new' WHERE K = ? RETURNING 1", 1, 1, "new,old,old"},
        {"UPDATE NOKEY SET V = 'new' WHERE K = ? RETURNING 1", 2, 2, "old,old,old"},
        {"DELETE FROM NOKEY WHERE K = ? RETURNING 1", 2, 2, "old,old,old"},
        {"DELETE FROM NOKEY WHERE K = ? RETURNING 1", 1, 1, "old,old"},
        {"INSERT INTO NOKEY (K, V) VALUES (?, 'new') RETURNING 1", 0, 1, "new,old,old,old"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.sql + std::string(" with ") + std::to_string(cs.key));
        plat::Transaction t = c->begin();
        EXPECT_EQ(c->executeReturning(QString::fromLatin1(cs.sql), {cs.key}, &t), cs.touched);
        // What came before in the transaction stays, whatever the change met.
        c->execute(QStringLiteral("INSERT INTO NOKEY (K, V) VALUES (100, 'mark')"), {}, &t);
        t.commit();
        QStringList values;
        for (const auto& row : c->select(QStringLiteral("SELECT V FROM NOKEY WHERE K < 100 ORDER BY K, V DESC"), {}).rows)
            values.append(row[0].toString());
        EXPECT_EQ(values.join(QLatin1Char(',')), QString::fromLatin1(cs.after));
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM NOKEY WHERE K = 100"), 1);
        c->execute(QStringLiteral("DELETE FROM NOKEY"), {});
        for (int k : {1, 2, 2}) c->execute(QStringLiteral("INSERT INTO NOKEY (K, V) VALUES (?, 'old')"), {k});
    }
}
