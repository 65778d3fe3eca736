// Database errors told apart by kind: duplicate keys, truncation, update conflicts, lock
// timeouts and a lost connection.
#include "TestDatabase.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"

#include <QThread>
#include <gtest/gtest.h>
#include <future>
#include <memory>

using plat::Connection;
using plat::DatabaseError;

TEST(DatabaseErrors, KindsAreToldApart) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME) VALUES ('01', 'x')"), {});
    struct Case {
        const char* name;
        QString sql;
        QVector<QVariant> params;
        DatabaseError::Kind kind;
        const char* inText;
    };
    const Case cases[] = {
        {"duplicate key", QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID) VALUES (?)"), {QStringLiteral("01")},
         DatabaseError::Kind::DuplicateKey, "PRIMARY"},
        {"too long", QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = ?"),
         {QString::fromUtf8("一二三四五六七八九十甲")}, DatabaseError::Kind::Truncation, "truncation"},
        {"bad number", QStringLiteral("UPDATE PROD_TOPITEM SET SORT_ORD = ?"), {QStringLiteral("abc")},
         DatabaseError::Kind::Other, "conversion"},
        {"unknown table", QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), {}, DatabaseError::Kind::Other,
         "NO_SUCH_TABLE"},
    };
    for (const Case& k : cases) {
        try {
            c->execute(k.sql, k.params);
            ADD_FAILURE() << k.name << ": no error";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(int(e.kind()), int(k.kind)) << k.name << ": " << e.what();
            EXPECT_TRUE(e.text().contains(QLatin1String(k.inText), Qt::CaseInsensitive)) << k.name << ": " << e.what();
            EXPECT_NE(e.gdsCode(), 0) << k.name;
            EXPECT_LT(e.sqlCode(), 0) << k.name;
        }
    }
    EXPECT_EQ(c->select(QStringLiteral("SELECT TOP_ITEMNAME FROM PROD_TOPITEM"), {}).rows[0][0].toString(),
              QStringLiteral("x"));
}

namespace {

// conn holds a change to the row in an open transaction while other updates the same row
// on a thread; finish ends the holder's transaction once the writer is waiting.
DatabaseError::Kind concurrentUpdate(const TestDatabase& db, int otherTimeout, bool commitHolder) {
    auto holder = db.connect();
    plat::ConnectionParams p = db.params();
    p.lockTimeoutSeconds = otherTimeout;
    auto other = std::make_unique<Connection>();
    other->open(p);
    const QString update = QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = ? WHERE TOP_ITEMID = '01'");
    plat::Transaction t = holder->begin();
    holder->execute(update, {QStringLiteral("holder")}, &t);
    auto writer = std::async(std::launch::async, [&]() -> DatabaseError::Kind {
        try {
            other->execute(update, {QStringLiteral("other")});
        } catch (const DatabaseError& e) {
            return e.kind();
        }
        return DatabaseError::Kind::Other;   // no error: not a kind we expect
    });
    if (otherTimeout > 1) {
        QThread::msleep(400);   // let the writer reach its wait
        if (commitHolder) t.commit();
        else t.rollback();
    }
    const DatabaseError::Kind k = writer.get();
    return k;
}

} // namespace

TEST(DatabaseErrors, UpdateConflictAndLockTimeoutAreDistinguished) {
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME) VALUES ('01', 'x')"));
    // The holder commits while the writer waits: an update conflict.
    EXPECT_EQ(int(concurrentUpdate(db, 10, true)), int(DatabaseError::Kind::UpdateConflict));
    EXPECT_EQ(db.query(QStringLiteral("SELECT TOP_ITEMNAME FROM PROD_TOPITEM")).rows[0][0].toString(),
              QStringLiteral("holder"));
    // The holder never ends within the writer's wait: a lock timeout.
    EXPECT_EQ(int(concurrentUpdate(db, 1, true)), int(DatabaseError::Kind::LockTimeout));
}

TEST(DatabaseErrors, WriterProceedsWhenTheHolderRollsBack) {
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME) VALUES ('01', 'x')"));
    EXPECT_EQ(int(concurrentUpdate(db, 10, false)), int(DatabaseError::Kind::Other));   // no error at all
    EXPECT_EQ(db.query(QStringLiteral("SELECT TOP_ITEMNAME FROM PROD_TOPITEM")).rows[0][0].toString(),
              QStringLiteral("other"));
}

TEST(DatabaseErrors, LostConnectionIsItsOwnKind) {
    TestDatabase db;
    auto victim = db.connect();
    const qint64 id = victim->select(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), {})
                          .rows[0][0].toLongLong();
    auto admin = db.connect();
    admin->execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"), {id});
    try {
        victim->select(QStringLiteral("SELECT COUNT(*) FROM PROD_TOPITEM"), {});
        ADD_FAILURE() << "a killed attachment still answered";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(int(e.kind()), int(DatabaseError::Kind::LostConnection)) << e.what();
        EXPECT_FALSE(e.text().isEmpty());
    }
    victim->close();   // closing a dead attachment is quiet
    EXPECT_FALSE(victim->isOpen());
}
