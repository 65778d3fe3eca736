// The connection: parameters from the named connection store at every open, per-call
// committed transactions, the rollback-unless-committed guard, and database errors told
// apart by kind.
#include "TestDatabase.h"
#include "TestEnv.h"
#include "TestServer.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/Watchdog.h"
#include "platform/sql/ServerReach.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <future>
#include <thread>

using plat::Connection;
using plat::DatabaseError;
using plat::NamedConnectionStore;
using plat::PlatformError;

namespace {

QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = testenv::scratchDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}

QString errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const PlatformError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

qint64 count(const TestDatabase& db, const char* sql) {
    return db.query(QString::fromLatin1(sql)).rows[0][0].toLongLong();
}

} // namespace

TEST(ConnectionStore, ReadsTheEntryWithItsSettings) {
    const QString path = writeFile(QStringLiteral("store-read.ini"),
                                   "; comment\n[Other]\nDatabase=/nowhere.fdb\n\n"
                                   "[Tevrin]\r\nDatabase = /data/shop.fdb\r\nUser_Name=CLERK\r\n"
                                   "Password=a,b;c\\\"d\r\nSQLDialect=3\r\nLockTimeout=7\r\nRoleName=SALES\r\n"
                                   "ConnectTimeout=4\r\nStatementTimeout=30\r\nWireCompression=No\r\n");
    const plat::ConnectionParams p = NamedConnectionStore(path).load(QStringLiteral("Tevrin"));
    EXPECT_EQ(p.entry, QStringLiteral("Tevrin"));
    EXPECT_EQ(p.database, QStringLiteral("/data/shop.fdb"));
    EXPECT_EQ(p.userName, QStringLiteral("CLERK"));
    EXPECT_EQ(p.password, QStringLiteral("a,b;c\\\"d"));   // no list or escape reading
    EXPECT_EQ(p.roleName, QStringLiteral("SALES"));
    EXPECT_EQ(p.sqlDialect, 3);
    EXPECT_EQ(p.lockTimeoutSeconds, 7);
    EXPECT_EQ(p.connectTimeoutSeconds, 4);
    EXPECT_EQ(p.statementTimeoutSeconds, 30);
    EXPECT_EQ(p.wireCompression, std::optional<bool>(false));

    // The form the installation guide shows: comments after the values.
    const QString commented = writeFile(QStringLiteral("store-comments.ini"),
                                        "[Tevrin]\n"
                                        "Database=/srv/shop/shop.fdb      ; a plain path: the embedded engine\n"
                                        "Password=\"pw ; with blanks\"   ; quoted\n"
                                        "LockTimeout=4                    ; seconds\n"
                                        "RoleName=                         ; optional\n");
    const plat::ConnectionParams c = NamedConnectionStore(commented).load(QStringLiteral("Tevrin"));
    EXPECT_EQ(c.database, QStringLiteral("/srv/shop/shop.fdb"));
    EXPECT_EQ(c.password, QStringLiteral("pw ; with blanks"));
    EXPECT_EQ(c.lockTimeoutSeconds, 4);
    EXPECT_EQ(c.roleName, QString());

    const plat::ConnectionParams other = NamedConnectionStore(path).load(QStringLiteral("Other"));
    EXPECT_EQ(other.userName, QStringLiteral("SYSDBA"));
    EXPECT_EQ(other.lockTimeoutSeconds, 10);
    EXPECT_EQ(other.connectTimeoutSeconds, 10);
    EXPECT_EQ(other.statementTimeoutSeconds, 60);
    EXPECT_EQ(other.wireCompression, std::nullopt);

    // A setting that reads as neither is refused, rather than taken as off.
    const QString bad = writeFile(QStringLiteral("store-compression.ini"), "[Tevrin]\nDatabase=/x.fdb\nWireCompression=on\n");
    try {
        NamedConnectionStore(bad).load(QStringLiteral("Tevrin"));
        ADD_FAILURE() << "WireCompression=on was accepted";
    } catch (const PlatformError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("WireCompression"))) << e.what();
    }
}

// No shop means a wait of years; the engine keeps a lock timeout in 16 bits and the bound is
// counted in milliseconds: a larger value is the longest bound, and named for --check.
TEST(ConnectionStore, TimeoutsPastTheLongestBoundAreClampedAndNamed) {
    const struct {
        const char* lines;
        int lock, connect, statement;
        const char* clamped;
    } cases[] = {
        {"LockTimeout=2147483647\n", plat::kMaxTimeoutSeconds, 10, 60, "LockTimeout=2147483647"},
        {"StatementTimeout=3000000\n", 10, 10, plat::kMaxTimeoutSeconds, "StatementTimeout=3000000"},
        {"ConnectTimeout=99999999999\n", 10, plat::kMaxTimeoutSeconds, 60, "ConnectTimeout=99999999999"},
        {"LockTimeout=32767\nStatementTimeout=0\n", 32767, 10, 0, ""},
        {"LockTimeout=-2147483648\nStatementTimeout=-5\nConnectTimeout=-1\n", -1, 10, -1, ""},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(QStringLiteral("store-bounds.ini"), QByteArray("[Tevrin]\nDatabase=/x.fdb\n") + c.lines);
        const plat::ConnectionParams p = NamedConnectionStore(path).load(QStringLiteral("Tevrin"));
        EXPECT_EQ(p.lockTimeoutSeconds, c.lock) << c.lines;
        EXPECT_EQ(p.connectTimeoutSeconds, c.connect) << c.lines;
        EXPECT_EQ(p.statementTimeoutSeconds, c.statement) << c.lines;
        EXPECT_EQ(p.clampedTimeouts.join(QLatin1Char(' ')), QString::fromLatin1(c.clamped)) << c.lines;
    }
}

TEST(ConnectionStore, QuotedValuesHoldQuotesDoubled) {
    struct Case {
        const char* line;
        const char* password;
    };
    const Case cases[] = {
        {"Password=\"ab\"\"cd\"", "ab\"cd"},
        {"Password=\"\"\"lead\"   ; a comment", "\"lead"},
        {"Password=\"trail\"\"\"", "trail\""},
        {"Password=\"\"\"\"", "\""},
        {"Password=\"\"", ""},
        {"Password=\"a \"\" ; b\" ; comment \"x\"", "a \" ; b"},
        {"Password=\"  blanks kept  \"", "  blanks kept  "},
        // Unquoted values and a quote that never closes read as they always did.
        {"Password=ab\"cd\"", "ab\"cd\""},
        {"Password=\"open", "\"open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QString path = writeFile(QStringLiteral("store-quotes.ini"),
                                       QByteArray("[Tevrin]\nDatabase=/d.fdb\n") + c.line + "\nRoleName=R\n");
        const plat::ConnectionParams p = NamedConnectionStore(path).load(QStringLiteral("Tevrin"));
        EXPECT_EQ(p.password, QString::fromUtf8(c.password));
        EXPECT_EQ(p.roleName, QStringLiteral("R"));
    }
    // A lone quote inside quotes would cut the password short: refused, naming the key, never the value.
    const QString cut = writeFile(QStringLiteral("store-cut.ini"), "[Tevrin]\nDatabase=/d.fdb\nPassword=\"s3cr\"et-77\"\n");
    const QString text = errorText([&] { NamedConnectionStore(cut).load(QStringLiteral("Tevrin")); });
    EXPECT_TRUE(text.contains(QStringLiteral("Password"))) << text.toStdString();
    EXPECT_TRUE(text.contains(cut)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr"))) << text.toStdString();
    // The quote written once is what went wrong, whichever of the two the writer meant to close.
    EXPECT_TRUE(text.startsWith(QStringLiteral("連線設定中有一個值的引號沒有成對"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("do not pair up"))) << text.toStdString();
}

// "[tevrin]" and "database=" are the entry and its key; a key that is none of the store's
// is named (as the file spells it) with the keys there are, and is logged at the load.
TEST(ConnectionStore, SectionAndKeysMatchInAnyCaseAndUnknownKeysAreNamed) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList unknown;
    };
    const Case cases[] = {
        {"lower-case section and keys", "[tevrin]\ndatabase=/d.fdb\nuser_name=CLERK\npassword=s3cret-77\n", {}},
        {"upper-case section", "[TEVRIN]\nDatabase=/d.fdb\nUser_Name=CLERK\nPassword=s3cret-77\n", {}},
        {"misspelt keys", "[Tevrin]\nDatabase=/d.fdb\nUser_Name=CLERK\nPasword=s3cret-77\nLockTimeOut=4\nLock_Timeout=5\n",
         {QStringLiteral("Pasword"), QStringLiteral("Lock_Timeout")}},
        {"a misspelt key in another entry only", "[Other]\nDatabse=/x.fdb\n[Tevrin]\nDatabase=/d.fdb\nUser_Name=CLERK\n", {}},
    };
    const QString logFile = testenv::scratchDir() + QStringLiteral("/store-keys.log");
    const QByteArray oldLog = qgetenv("BRISOLT_LOG");
    qputenv("BRISOLT_LOG", logFile.toLocal8Bit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logFile);
        const QString path = writeFile(QStringLiteral("store-case.ini"), c.text);
        const NamedConnectionStore store(path);
        const plat::ConnectionParams p = store.load(QStringLiteral("Tevrin"));
        EXPECT_EQ(p.database, QStringLiteral("/d.fdb"));
        EXPECT_EQ(p.userName, QStringLiteral("CLERK"));
        EXPECT_EQ(store.unknownKeys(QStringLiteral("Tevrin")), c.unknown);
        QFile log(logFile);
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        EXPECT_EQ(logged.count(QLatin1Char('\n')), c.unknown.size()) << logged.toStdString();
        for (const QString& key : c.unknown) {
            const QString text = store.unknownKeyText(QStringLiteral("Tevrin"), key);
            EXPECT_TRUE(text.contains(QStringLiteral("unknown key %1,").arg(key))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Database, User_Name, Password, SQLDialect, LockTimeout, "
                                                     "ConnectTimeout, StatementTimeout, RoleName, WireCompression")))
                << text.toStdString();
            EXPECT_TRUE(logged.contains(QStringLiteral("brisolt setup: ") + text)) << logged.toStdString();
        }
        EXPECT_FALSE(logged.contains(QStringLiteral("s3cret"))) << logged.toStdString();
    }
    if (oldLog.isNull()) qunsetenv("BRISOLT_LOG");
    else qputenv("BRISOLT_LOG", oldLog);
}

TEST(ConnectionStore, MissingStoreEntryOrDatabaseNamesEntryAndFile) {
    const QString noDb = writeFile(QStringLiteral("store-nodb.ini"), "[Tevrin]\nUser_Name=SYSDBA\nPassword=s3cret-77\n");
    const QString other = writeFile(QStringLiteral("store-other.ini"), "[Elsewhere]\nDatabase=/x.fdb\nPassword=s3cret-77\n");
    const QString missing = testenv::scratchDir() + QStringLiteral("/no-such-store.ini");
    for (const QString& path : {noDb, other, missing}) {
        const QString text = errorText([&] { NamedConnectionStore(path).load(QStringLiteral("Tevrin")); });
        EXPECT_TRUE(text.contains(QStringLiteral("'Tevrin'"))) << text.toStdString();
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
    }
}

TEST(ConnectionStore, DefaultPlaceFollowsTheEnvironment) {
    const QByteArray saved = qgetenv("BRISOLT_CONNECTIONS");
    qputenv("BRISOLT_CONNECTIONS", "/some/where/c.ini");
    EXPECT_EQ(NamedConnectionStore::defaultPath(), QStringLiteral("/some/where/c.ini"));
    qunsetenv("BRISOLT_CONNECTIONS");
    EXPECT_EQ(NamedConnectionStore::defaultPath(),
              QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() +
                  QStringLiteral("/connections.ini"));
    if (!saved.isNull()) qputenv("BRISOLT_CONNECTIONS", saved);
}

TEST(ConnectionOpen, TakesTheEntryAnewAtEveryOpen) {
    TestDatabase first, second;
    first.exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES ('first')"));
    second.exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES ('second')"));

    first.writeStore();
    Connection c;
    EXPECT_EQ(c.connectionName(), QStringLiteral("Tevrin"));
    c.open();
    ASSERT_TRUE(c.isOpen());
    EXPECT_EQ(c.select(QStringLiteral("SELECT COMPANY_NAME FROM PUB_PARAM"), {}).rows[0][0].toString(),
              QStringLiteral("first"));

    second.writeStore();   // the installation now points elsewhere
    c.close();
    EXPECT_FALSE(c.isOpen());
    c.open();
    EXPECT_EQ(c.select(QStringLiteral("SELECT COMPANY_NAME FROM PUB_PARAM"), {}).rows[0][0].toString(),
              QStringLiteral("second"));
}

// A connect started ahead is taken by the next open, with what it met: the connection, or the
// error a plain open gives; one never taken leaves no attachment behind.
TEST(ConnectionOpen, AConnectStartedAheadIsTakenByTheNextOpen) {
    TestDatabase db;
    const auto attachments = [&] {
        return count(db, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$SYSTEM_FLAG = 0");
    };
    {
        Connection c;
        c.setStore(NamedConnectionStore(db.writeStore()));
        c.startOpen();
        c.open();
        EXPECT_TRUE(c.isOpen());
        EXPECT_EQ(c.select(QStringLiteral("SELECT COUNT(*) FROM prod_depart"), {}).rows[0][0].toInt(), 0);
        EXPECT_EQ(attachments(), 1);
    }
    EXPECT_EQ(attachments(), 0);
    {
        Connection c;
        c.setStore(NamedConnectionStore(db.writeStore()));
        c.startOpen();
    }   // closed before any open
    EXPECT_EQ(attachments(), 0);

    const QString missing = writeFile(QStringLiteral("store-ahead.ini"), "[Other]\nDatabase=/nowhere.fdb\n");
    QString plain, ahead;
    for (const bool early : {false, true}) {
        Connection c;
        c.setStore(NamedConnectionStore(missing));
        if (early) c.startOpen();
        try {
            c.open();
            ADD_FAILURE() << "an entry that is not there opened";
        } catch (const PlatformError& e) {
            (early ? ahead : plain) = e.text();
        }
        EXPECT_FALSE(c.isOpen());
    }
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_EQ(ahead, plain);
}

TEST(ConnectionOpen, RefusalNamesTheEntryButNeverThePassword) {
    const QString store = writeFile(QStringLiteral("store-bad.ini"),
                                    "[Tevrin]\nDatabase=" + testenv::scratchDir().toUtf8() +
                                        "/missing/none.fdb\nPassword=pw-Zq81x\n");
    Connection c;
    c.setStore(NamedConnectionStore(store));
    try {
        c.open();
        ADD_FAILURE() << "opened a missing database";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("Tevrin"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("none.fdb"))) << e.what();
        EXPECT_FALSE(e.text().contains(QStringLiteral("pw-Zq81x"))) << e.what();
        EXPECT_NE(e.gdsCode(), 0);
    }
    EXPECT_FALSE(c.isOpen());
    c.setConnectionName(QStringLiteral("Nope"));
    const QString text = errorText([&] { c.open(); });
    EXPECT_TRUE(text.contains(QStringLiteral("'Nope'"))) << text.toStdString();
    EXPECT_THROW(c.select(QStringLiteral("SELECT 1 FROM RDB$DATABASE"), {}), PlatformError);
}

// Starring a password out of the text would give a short one away in every word it occurs in.
TEST(ConnectionOpen, ShortPasswordLeavesTheRefusalTextIntact) {
    for (const char* password : {"e", "o", "n", "to", "Tevrin"}) {
        plat::ConnectionParams p;
        p.entry = QStringLiteral("Tevrin");
        p.database = testenv::scratchDir() + QStringLiteral("/missing/none.fdb");
        p.password = QString::fromLatin1(password);
        Connection c;
        const QString text = errorText([&] { c.open(p); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("無法連線到資料庫"))) << password << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Tevrin ("))) << password << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("none.fdb"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("****"))) << text.toStdString();
    }
    plat::ConnectionParams p;
    p.database = testenv::scratchDir() + QStringLiteral("/missing/new.fdb");
    p.password = QStringLiteral("e");
    const QString text = errorText([&] { plat::createDatabase(p, QString()); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot create ") + p.database)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("****"))) << text.toStdString();
}

// Over a private server when the test command started one.
TEST(ConnectionOpen, WrongPasswordOverServerIsRefused) {
    const auto server = testenv::serverDatabase(QStringLiteral("sql"), QStringLiteral("CREATE TABLE T (A VARCHAR(10));"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    const plat::ConnectionParams p = *server;
    const QString password = p.password;
    {
        Connection ok;
        ok.open(p);
        ok.execute(QStringLiteral("INSERT INTO T VALUES (?)"), {QString::fromUtf8("分類")});
        EXPECT_EQ(ok.select(QStringLiteral("SELECT A FROM T"), {}).rows[0][0].toString(), QString::fromUtf8("分類"));
    }
    plat::ConnectionParams wrong = p;
    wrong.password = QStringLiteral("wrong-%1").arg(password);
    Connection c;
    try {
        c.open(wrong);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const DatabaseError& e) {
        EXPECT_FALSE(e.text().contains(wrong.password)) << "the password leaked";
        EXPECT_FALSE(e.text().contains(password)) << "the password leaked";
        EXPECT_TRUE(e.text().contains(QStringLiteral("Tevrin"))) << e.what();
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("無法連線到資料庫: 資料庫拒絕了連線設定中的使用者名稱或密碼.")))
            << e.what();
    }
    EXPECT_FALSE(c.isOpen());
}

// Timeouts that would overflow a bound in milliseconds: a statement still runs, and the one
// that waits on a row still waits and ends.
TEST(ConnectionOpen, TimeoutsPastTheLongestBoundStillRunOnAServer) {
    const auto server = testenv::serverDatabase(QStringLiteral("bounds"), QStringLiteral("CREATE TABLE T (A INTEGER);"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    Connection c;
    c.setStore(NamedConnectionStore(testenv::writeStore(*server, "LockTimeout=2147483647\nStatementTimeout=3000000\n")));
    c.open();
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO T VALUES (?)"), {1}), 1);
    EXPECT_EQ(c.select(QStringLiteral("SELECT COUNT(*) FROM T"), {}).rows[0][0].toInt(), 1);
}

// A password of characters beyond ASCII reaches the server as the text the store holds, in
// the C locale too (the client library would otherwise convert it from the locale's set), and
// whether the store was written in UTF-8 or on a Big5 system in code page 950.
TEST(ConnectionOpen, ANonAsciiPasswordIsSentAsItsText) {
    const auto server = testenv::serverDatabase(QStringLiteral("pw"), QStringLiteral("CREATE TABLE T (A INTEGER);"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) GTEST_SKIP() << "no isql-fb";
    const QString user = QStringLiteral("PW%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("密碼甲乙7");
    // The user is made in UTF-8 by the engine's own tool, as an administrator would.
    const auto sysdba = [&](const QString& sql) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                       QStringLiteral("SYSDBA"), QStringLiteral("-password"), server->password, server->database});
        p.waitForStarted();
        p.write(sql.toUtf8() + "\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardError());
    };
    ASSERT_EQ(sysdba(QStringLiteral("CREATE USER %1 PASSWORD '%2'; COMMIT;").arg(user, password)), QString());
    const auto dropUser = qScopeGuard([&] { sysdba(QStringLiteral("DROP USER %1; COMMIT;").arg(user)); });
    const struct {
        const char* name;
        QByteArray bytes;
    } stores[] = {{"UTF-8", password.toUtf8()}, {"code page 950", plat::CodePage::encode(password)}};
    for (const auto& st : stores) {
        const QString path = writeFile(QStringLiteral("store-pw.ini"),
                                       "[Tevrin]\nDatabase=" + server->database.toUtf8() + "\nUser_Name=" + user.toUtf8() +
                                           "\nPassword=" + st.bytes + "\n");
        EXPECT_EQ(NamedConnectionStore(path).load(QStringLiteral("Tevrin")).password, password) << st.name;
        Connection c;
        c.setStore(NamedConnectionStore(path));
        try {
            c.open();
            EXPECT_EQ(c.select(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE"), {}).rows[0][0].toString().trimmed(), user)
                << st.name;
        } catch (const PlatformError& e) {
            ADD_FAILURE() << st.name << ": " << e.what();
        }
    }
}

// The server the bounded TCP connect goes to, in each form a Database may name it.
TEST(ConnectionOpen, TheServerOfEachDatabaseFormIsFound) {
    const struct {
        const char* database;
        const char* host;   // nullptr: the embedded engine
        const char* service;
    } cases[] = {
        {"10.0.0.5/3051:/srv/shop.fdb", "10.0.0.5", "3051"},
        {"shop-server:/srv/shop.fdb", "shop-server", "3050"},
        {"shop-server/gds_db:C:/shop.fdb", "shop-server", "gds_db"},
        {"[::1]/3052:/srv/shop.fdb", "::1", "3052"},
        {"inet://10.0.0.5:3053//srv/shop.fdb", "10.0.0.5", "3053"},
        {"inet://LOCALHOST/srv/shop.fdb", "LOCALHOST", "3050"},
        {"inet6://[fe80::1]:3054/srv/shop.fdb", "fe80::1", "3054"},
        {"/srv/shop.fdb", nullptr, nullptr},
        {"C:/shop.fdb", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto a = plat::fb::serverAddress(QString::fromLatin1(c.database));
        ASSERT_EQ(a.has_value(), c.host != nullptr) << c.database;
        if (!a) continue;
        EXPECT_EQ(a->host, QString::fromLatin1(c.host)) << c.database;
        EXPECT_EQ(a->service, QString::fromLatin1(c.service)) << c.database;
    }
}

// Compression as the entry says, else for a server on another machine only.
TEST(ConnectionOpen, WireCompressionFollowsTheEntryElseWhereTheServerIs) {
    const struct {
        const char* database;
        std::optional<bool> entry;
        bool compressed;
    } cases[] = {
        {"10.0.0.5/3050:/srv/shop.fdb", std::nullopt, true},
        {"shop-server:/srv/shop.fdb", std::nullopt, true},
        {"inet://10.0.0.5:3050//srv/shop.fdb", std::nullopt, true},
        {"localhost:/srv/shop.fdb", std::nullopt, false},
        {"127.0.0.1/3050:/srv/shop.fdb", std::nullopt, false},
        {"inet://LOCALHOST/srv/shop.fdb", std::nullopt, false},
        {"127.0.0.1/3050:/srv/shop.fdb", true, true},
        {"10.0.0.5/3050:/srv/shop.fdb", false, false},
        {"/srv/shop.fdb", true, false},   // the embedded engine has no wire
    };
    for (const auto& c : cases) {
        plat::ConnectionParams p;
        p.database = QString::fromLatin1(c.database);
        p.wireCompression = c.entry;
        EXPECT_EQ(plat::usesWireCompression(p), c.compressed) << c.database;
    }
}

// What the entry asks reaches the server: it compresses that attachment, and no other.
TEST(ConnectionOpen, AServerCompressesTheAttachmentsThatAskIt) {
    const auto server = testenv::serverDatabase(QStringLiteral("wire"), QStringLiteral("CREATE TABLE T (A VARCHAR(10));"));
    if (!server) GTEST_SKIP() << "no test server (FBTEST_PORT unset)";
    for (const bool on : {true, false}) {
        Connection c;
        c.setStore(NamedConnectionStore(testenv::writeStore(*server, on ? "WireCompression=true\n" : "WireCompression=false\n")));
        c.open();
        const plat::ResultSet r = c.select(
            QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED') FROM RDB$DATABASE"), {});
        ASSERT_EQ(r.rows.size(), 1);
        EXPECT_EQ(r.rows[0][0].toBool(), on);
    }
}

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
