// Several workstations on one Firebird server: each is its own process that loads the
// library and calls ShowForm, driven as a user drives it.
#include "ServerSupport.h"
#include "Listeners.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = ServerEnv::fromEnvironment();
        if (!env) GTEST_SKIP() << "no Firebird server: run through scripts/test.sh";
        db = std::make_unique<ServerDatabase>(*env);
    }
    std::optional<ServerEnv> env;
    std::unique_ptr<ServerDatabase> db;
};

} // namespace

TEST_F(ServerTest, SecondEditOfTheSameMinorCategoryIsRefusedAndTheFirstKept) {
    Workstation a(*db), b(*db);
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
    SEND_OK(a, "click A101");
    SEND_OK(b, "click A101");
    ASSERT_EQ(a.send("text Edit1"), "OK 0001");
    ASSERT_EQ(b.send("text Edit1"), "OK 0001");

    SEND_OK(a, "set Edit2 甲站改名");
    SEND_OK(a, "answers yes");
    SEND_OK(a, "key F2");
    ASSERT_TRUE(eventually([&] { return itemName(*db, "0001") == QStringLiteral("甲站改名"); }));

    const int before = b.messages().size();
    SEND_OK(b, "set Edit2 乙站改名");
    SEND_OK(b, "answers yes");
    SEND_OK(b, "key F2");
    ASSERT_TRUE(b.waitForMessage(QStringLiteral("類別代號已建檔")));
    // After the question, the second workstation is told its change did not reach the database.
    EXPECT_TRUE(b.waitForMessage(QStringLiteral("變更未儲存")));
    ASSERT_TRUE(eventually([&] { b.send("sync"); return b.messages().size() >= before + 2; }))
        << b.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(itemName(*db, "0001"), QStringLiteral("甲站改名"));
    EXPECT_EQ(itemName(*db, "0002"), QStringLiteral("菠菜"));
    EXPECT_EQ(itemName(*db, "0003"), QStringLiteral("空心菜"));

    SEND_OK(a, "close");
    SEND_OK(b, "close");
    EXPECT_EQ(a.waitForResult(), 0);
    EXPECT_EQ(b.waitForResult(), 0);
}

TEST_F(ServerTest, DeletingAMidCategorySeesWhatTheOtherWorkstationAddedMeanwhile) {
    Workstation a(*db), b(*db);
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
    SEND_OK(a, "click A102");
    SEND_OK(b, "click A102");

    // A adds a minor category to the mid category B has open and is about to delete.
    SEND_OK(a, "set Edit1 0100");
    SEND_OK(a, "set Edit2 新品");
    SEND_OK(a, "key F2");
    ASSERT_TRUE(eventually([&] { return itemName(*db, "0100") == QStringLiteral("新品"); }));

    SEND_OK(b, "trigger N4");
    EXPECT_TRUE(b.waitForMessage(QStringLiteral("該類已存有子類,請勿任意刪除..!")));
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'A102'")), "1");

    // An empty mid category that A has open is deleted by B; A goes on working.
    SEND_OK(a, "click B101");
    SEND_OK(b, "click B101");
    SEND_OK(b, "trigger N4");
    ASSERT_TRUE(eventually([&] {
        return db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'B101'")) == "0";
    }));
    SEND_OK(a, "trigger N4");   // already gone: deletes nothing, breaks nothing
    SEND_OK(a, "sync");
    EXPECT_TRUE(a.send("click B101").startsWith(QLatin1String("ERR no node")));   // the rebuilt tree
    EXPECT_EQ(db->scalarText(QStringLiteral("SELECT COUNT(*) FROM PROD_HIITEM")), "2");

    SEND_OK(a, "close");
    SEND_OK(b, "close");
    EXPECT_EQ(a.waitForResult(), 0);
    EXPECT_EQ(b.waitForResult(), 0);
}

TEST_F(ServerTest, ExportMarksAppearAllAtOnceToAReader) {
    // Many machines, so that the confirmation takes long enough to be caught halfway.
    for (int i = 10; i < 70; ++i)
        db->exec(QStringLiteral("INSERT INTO MCH_ITEM VALUES (?, 'POS', ?, '', 0, '')"),
                 {QString::number(i), QStringLiteral("機%1").arg(i)});
    QStringList all{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    for (int i = 10; i < 70; ++i) all << QString::number(i);

    Workstation a(*db), b(*db);
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
    SEND_OK(a, "click A101");
    SEND_OK(a, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return a.send("modal") == QLatin1String("OK FormExpMch"); }));
    SEND_OK(a, QStringLiteral("tick ") + all.join(QLatin1Char(' ')));
    SEND_OK(a, "press BitBtn1");

    const std::set<QString> none, every(all.begin(), all.end());
    std::set<std::set<QString>> seen;
    ASSERT_TRUE(eventually([&] {
        const auto now = marks(*db, QStringLiteral("0001"));
        seen.insert(now);
        return now == every;
    }));
    for (const auto& s : seen) EXPECT_TRUE(s == none || s == every) << "a reader saw " << s.size() << " marks";
    EXPECT_EQ(marks(*db, QStringLiteral("0001"), QStringLiteral("INSERT")), every);

    // The other workstation reads the same marks as ticks.
    SEND_OK(b, "click A101");
    SEND_OK(b, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return b.send("modal") == QLatin1String("OK FormExpMch"); }));
    EXPECT_EQ(b.send("ticks"), QStringLiteral("OK ") + all.join(QLatin1Char(' ')));
    SEND_OK(b, "press BitBtn2");

    // A second export by A keeps one machine: a reader sees the old set or the new one.
    SEND_OK(a, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return a.send("modal") == QLatin1String("OK FormExpMch"); }));
    SEND_OK(a, "tick 02");
    SEND_OK(a, "press BitBtn1");
    seen.clear();
    const std::set<QString> kept{QStringLiteral("02")};
    ASSERT_TRUE(eventually([&] {
        const auto now = marks(*db, QStringLiteral("0001"));
        seen.insert(now);
        return now == kept;
    }));
    for (const auto& s : seen) EXPECT_TRUE(s == every || s == kept) << "a reader saw " << s.size() << " marks";
    EXPECT_EQ(marks(*db, QStringLiteral("0001"), QStringLiteral("UPDATE")), kept);

    SEND_OK(a, "close");
    SEND_OK(b, "close");
    EXPECT_EQ(a.waitForResult(), 0);
    EXPECT_EQ(b.waitForResult(), 0);
}

// Another transaction holds the row; the post waits at most the entry's LockTimeout (3 s
// here) and then reports that the change was not saved, whether the holder rolls back
// (lock timeout) or commits (update conflict). It never hangs.
TEST_F(ServerTest, PostOnALockedRowWaitsBoundedThenReports) {
    for (const bool holderCommits : {false, true}) {
        SCOPED_TRACE(holderCommits ? "holder commits" : "holder keeps the lock");
        const QString original = itemName(*db, "0002");
        auto other = db->connect();
        auto tra = other->begin();
        other->execute(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = ? WHERE PD_ITEMID = '0002'"),
                       {QStringLiteral("他站持有")}, &tra);

        Workstation a(*db);
        ASSERT_TRUE(a.ready());
        SEND_OK(a, "click A101");
        SEND_OK(a, "set Edit1 0002");
        SEND_OK(a, "set Edit2 本站改名");
        SEND_OK(a, "answers yes");
        SEND_OK(a, "key F2");
        ASSERT_TRUE(a.waitForMessage(QStringLiteral("類別代號已建檔")));
        const int asked = a.messages().size();
        if (holderCommits) {
            // Commit while the post waits for the row: once its UPDATE is running on the
            // server, or already over on a machine slow enough for the wait to have ended.
            const QString waiting = QStringLiteral(
                "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
                "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'UPDATE' AND MON$SQL_TEXT CONTAINING 'PROD_ITEM'");
            ASSERT_TRUE(eventually([&] {
                if (db->scalarText(waiting) != QLatin1String("0")) return true;
                a.send("sync");
                return a.messages().size() > asked;
            }));
            tra.commit();
        }
        // Reported within the bound, and the window still answers.
        ASSERT_TRUE(eventually([&] { a.send("sync"); return a.messages().size() > asked; }))
            << a.messages().join(QLatin1Char('\n')).toStdString();
        if (!holderCommits) tra.rollback();
        EXPECT_EQ(itemName(*db, "0002"), holderCommits ? QStringLiteral("他站持有") : original);
        SEND_OK(a, "close");
        EXPECT_EQ(a.waitForResult(), 0);
        // Put the row back for the second round.
        db->exec(QStringLiteral("UPDATE PROD_ITEM SET PD_ITEMNAME = ? WHERE PD_ITEMID = '0002'"), {original});
    }
}

// The server goes away in the middle of a session: every action shows an error, nothing
// crashes, no export is half written, the window still closes and ShowForm returns.
TEST(LostConnection, EveryActionReportsAndTheWindowStillCloses) {
    if (!ServerEnv::fromEnvironment()) GTEST_SKIP() << "no Firebird server: run through scripts/test.sh";
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    auto server = [&](const char* what) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), {QStringLiteral(FBSERVER_SCRIPT), QString::fromLatin1(what), run.path()});
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    auto loadEnv = [&] {
        QFile f(run.path() + QStringLiteral("/env"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) qputenv(line.left(eq).constData(), line.mid(eq + 1));
        }
    };
    // Whatever happens below, this server stops and the shared server's settings come back.
    struct Restore {
        std::function<void()> fn;
        ~Restore() { fn(); }
    } restore{[&, saved = std::array<QByteArray, 3>{qgetenv("FBTEST_PORT"), qgetenv("FBTEST_PASSWORD_FILE"),
                                                     qgetenv("FBTEST_DATA")}] {
        server("stop");
        qputenv("FBTEST_PORT", saved[0]);
        qputenv("FBTEST_PASSWORD_FILE", saved[1]);
        qputenv("FBTEST_DATA", saved[2]);
    }};
    ASSERT_TRUE(server("start"));
    loadEnv();
    {
        ServerDatabase db(*ServerEnv::fromEnvironment());
        Workstation a(db);
        ASSERT_TRUE(a.ready());
        SEND_OK(a, "click A101");
        SEND_OK(a, "press SpeedButton42");
        ASSERT_TRUE(eventually([&] { return a.send("modal") == QLatin1String("OK FormExpMch"); }));
        SEND_OK(a, "tick 01 02");
        SEND_OK(a, "press BitBtn1");
        ASSERT_TRUE(eventually([&] { return marks(db, QStringLiteral("0001")).size() == 2; }));

        ASSERT_TRUE(server("stop"));
        int seen = a.messages().size();
        auto reported = [&] {
            const bool more = eventually([&] { a.send("sync"); return a.messages().size() > seen; });
            seen = a.messages().size();
            return more;
        };
        SEND_OK(a, "set Edit1 0009");
        SEND_OK(a, "set Edit2 斷線");
        SEND_OK(a, "key F2");
        EXPECT_TRUE(reported()) << "header save";
        SEND_OK(a, "click A102");
        EXPECT_TRUE(reported()) << "tree click";
        SEND_OK(a, "press SpeedButton42");
        EXPECT_TRUE(reported()) << "export";
        // The first close meets the lost connection: the error box, and the window stays once.
        SEND_OK(a, "close");
        EXPECT_TRUE(reported()) << "close";
        SEND_OK(a, "close");
        EXPECT_EQ(a.waitForResult(), 0);
        EXPECT_FALSE(a.crashed());
        for (const QString& m : a.messages()) std::printf("  seen: %s\n", qPrintable(m));

        // Back on line: the marks are those of the export that ran, whole.
        ASSERT_TRUE(server("start"));
        loadEnv();
        ServerEnv again = *ServerEnv::fromEnvironment();
        plat::ConnectionParams p = db.params();
        p.database = QStringLiteral("%1/%2:%3").arg(again.host).arg(again.port).arg(p.database.section(QLatin1Char(':'), 1));
        p.password = again.password;
        plat::Connection c;
        c.open(p);
        const auto r = c.select(QStringLiteral("SELECT MCH_NO, STATE FROM PROD_ITEM_MCH WHERE PD_ITEMID = '0001' ORDER BY MCH_NO"), {});
        ASSERT_EQ(r.rows.size(), 2);
        EXPECT_EQ(r.rows[0][0].toString(), "01");
        EXPECT_EQ(r.rows[1][0].toString(), "02");
        EXPECT_EQ(c.select(QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM WHERE PD_ITEMID = '0009'"), {}).rows[0][0].toInt(), 0);
        c.close();
    }
}

// A server named in "Tevrin" that never answers: one that completes the TCP handshake and
// says nothing, and one whose connection attempts go unanswered (a firewall that drops them, a
// lost route). ShowForm gives up within ConnectTimeout + 2 s, shows why, and returns. Unbounded,
// the client library waits three minutes for the first and the system's TCP retries (about two
// minutes) for the second.
class UnansweringServer : public ::testing::TestWithParam<testenv::LoopbackListener::Kind> {};

TEST_P(UnansweringServer, ShowFormGivesUpWithinTheConnectBound) {
    const testenv::LoopbackListener listener(GetParam());
    ASSERT_NE(listener.port(), 0) << "no loopback listener of that kind";
    QTemporaryDir host;
    ASSERT_TRUE(host.isValid());
    const QString store = host.path() + QStringLiteral("/connections.ini");
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/%1:/nowhere/shop.fdb\nUser_Name=SYSDBA\n"
                               "Password=x\nConnectTimeout=2\n")
                    .arg(listener.port())
                    .toUtf8());
    }
    writeRights(host.path() + QStringLiteral("/Power.dat"));

    QElapsedTimer t;
    t.start();
    Workstation ws(store, host.path());
    EXPECT_FALSE(ws.ready()) << "a window opened without a connection";
    EXPECT_EQ(ws.waitForResult(90000), 0);
    // The bound itself (2 s + 2 s), with room for the process's start on a busy machine.
    EXPECT_LT(t.elapsed(), 4000 + 10000) << "the connect was not bounded";
    ASSERT_FALSE(ws.messages().isEmpty());
    EXPECT_TRUE(ws.messages().first().startsWith(QStringLiteral("無法連線到資料庫")) &&
                ws.messages().first().contains(QStringLiteral("Tevrin (")))
        << ws.messages().first().toStdString();
    EXPECT_FALSE(ws.crashed());
}

INSTANTIATE_TEST_SUITE_P(Listeners, UnansweringServer,
                         ::testing::Values(testenv::LoopbackListener::Kind::Silent,
                                           testenv::LoopbackListener::Kind::Dropping),
                         [](const auto& info) {
                             return info.param == testenv::LoopbackListener::Kind::Silent ? "Silent" : "Dropping";
                         });

// ---- workstations that meet on one row: each waits for the other's lock, never an orphan ----

namespace {

// True while a statement of another attachment waits on (or takes) a row lock: the
// workstation has reached its locked read.
bool lockAwaited(plat::Connection& c) {
    return !c.select(QStringLiteral("SELECT 1 FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                                    "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                    "AND MON$SQL_TEXT CONTAINING 'WITH LOCK'"),
                     {})
                .rows.isEmpty();
}

QString count(const ServerDatabase& db, const char* sql) { return db.scalarText(QString::fromLatin1(sql)); }

// Commits the other workstation's transaction once the workstation under test waits for its
// lock (or after the bound, when it does not wait: the test then shows what came of it).
void commitWhenAwaited(const ServerDatabase& db, plat::Transaction& tra, const char* who) {
    auto watch = db.connect();
    EXPECT_TRUE(eventually([&] { return lockAwaited(*watch); }, 60000)) << who << " did not wait";
    tra.commit();
}

} // namespace

// A delete of the mid category and a save of a minor category under it meet, each from
// another workstation: the one that comes second waits for the first one's lock and then
// refuses, so no minor category is left under a deleted mid category. Before, a save went
// through at once beside an uncommitted delete, and its row was orphaned.
TEST_F(ServerTest, ADeleteAndASaveUnderTheSameMidCategoryWaitForEachOther) {
    struct Case {
        const char* what;
        QStringList elsewhere;   // the other workstation's statements, left uncommitted
        QStringList here;        // this workstation's commands
        QString told;
        const char* midsLeft;
        const char* itemsLeft;
    };
    const Case cases[] = {
        {"the save comes second",
         {QStringLiteral("DELETE FROM PROD_HIITEM WHERE PD_GRPID = 'B101'")},
         {QStringLiteral("set Edit1 CC100"), QStringLiteral("set Edit2 新品"), QStringLiteral("key F2")},
         QStringLiteral("所屬中分類已被其他工作站刪除"), "0", "0"},
        {"the delete comes second",
         {QStringLiteral("SELECT PD_GRPID FROM PROD_HIITEM WHERE PD_GRPID = 'B101' WITH LOCK"),
          QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_GRPID) VALUES ('CC100', 'B101')")},
         {QStringLiteral("trigger N4")},
         QStringLiteral("該類已存有子類,請勿任意刪除..!"), "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerDatabase slow(*env, 60);
        Workstation ws(slow);
        ASSERT_TRUE(ws.ready());
        SEND_OK(ws, "click B101");
        auto other = slow.connect();
        auto tra = other->begin();
        for (const QString& sql : c.elsewhere) other->execute(sql, {}, &tra);
        for (const QString& cmd : c.here) SEND_OK(ws, cmd);
        commitWhenAwaited(slow, tra, c.what);
        EXPECT_TRUE(ws.waitForMessage(c.told, 60000)) << ws.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(slow, "SELECT COUNT(*) FROM PROD_HIITEM WHERE PD_GRPID = 'B101'"), c.midsLeft);
        EXPECT_EQ(count(slow, "SELECT COUNT(*) FROM PROD_ITEM WHERE PD_GRPID = 'B101'"), c.itemsLeft);
        EXPECT_EQ(count(slow, "SELECT COUNT(*) FROM PROD_ITEM WHERE PD_ITEMID = 'CC100' AND PD_GRPID IS DISTINCT FROM 'B101'"), "0");
        SEND_OK(ws, "close");
        EXPECT_EQ(ws.waitForResult(), 0);
    }
}

// Two confirmations of one minor category's export: the other workstation's is under way
// (machines 01 and 02 marked, not yet committed) when this one confirms 03 alone. This one
// waits for it and then writes its own choice over it; before, its DELETE did not see the
// other's rows and the stored marks were the union of both.
TEST_F(ServerTest, ExportConfirmationsOfOneMinorCategoryAreSerialised) {
    ServerDatabase slow(*env, 60);
    Workstation b(slow);
    ASSERT_TRUE(b.ready());
    SEND_OK(b, "click A101");
    SEND_OK(b, "press SpeedButton42");
    ASSERT_TRUE(eventually([&] { return b.send("modal") == QLatin1String("OK FormExpMch"); }, 60000));
    SEND_OK(b, "tick 03");

    auto other = slow.connect();
    auto tra = other->begin();
    other->select(QStringLiteral("SELECT PD_ITEMID FROM PROD_ITEM WHERE PD_ITEMID = '0001' WITH LOCK"), {}, &tra);
    other->execute(QStringLiteral("DELETE FROM PROD_ITEM_MCH WHERE PD_ITEMID = '0001'"), {}, &tra);
    for (const char* no : {"01", "02"})
        other->execute(QStringLiteral("INSERT INTO PROD_ITEM_MCH VALUES (?, '0001', 'INSERT', '2024/01/02', '')"),
                       {QString::fromLatin1(no)}, &tra);

    SEND_OK(b, "press BitBtn1");
    commitWhenAwaited(slow, tra, "the confirmation");
    ASSERT_TRUE(eventually([&] { return b.send("modal") != QLatin1String("OK FormExpMch"); }, 60000));
    SEND_OK(b, "sync");
    EXPECT_EQ(marks(slow, QStringLiteral("0001")), std::set<QString>{QStringLiteral("03")})
        << b.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(marks(slow, QStringLiteral("0001"), QStringLiteral("INSERT")), std::set<QString>{QStringLiteral("03")});
    SEND_OK(b, "close");
    EXPECT_EQ(b.waitForResult(), 0);
}
