// The connection and its store: the entry's parameters taken from the named connection store
// at every open, a connect started ahead, refusals that never show the password, the server
// a Database names and the wire compression it asks. Its transactions, database errors and
// bounded calls have files of their own.
#include "ConnectionHelpers.h"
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

// Puts the bytes under the scratch directory and hands back the path. The file is opened without
// the Text flag, so CRLF line ends and code page 950 bytes arrive as given. Truncate lets a loop
// reuse one file name for case after case, and the QFile closes on return, so the content is
// flushed before a caller loads it.
QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = testenv::scratchDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}

} // namespace

// The entry under test stands second in its file, after a section with another Database, so a
// reader that ignored the section heads would return /nowhere.fdb. Blanks around the equals sign
// and the carriage returns before the line ends must not become part of a value.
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
    // Once the C++ escapes are resolved the file holds a,b;c\"d, and the value comes back
    // character for character. The semicolon has no blank before it and does not start a comment,
    // unlike the ones in the commented store below.
    EXPECT_EQ(p.password, QStringLiteral("a,b;c\\\"d"));   // no list or escape reading
    EXPECT_EQ(p.roleName, QStringLiteral("SALES"));
    EXPECT_EQ(p.sqlDialect, 3);
    EXPECT_EQ(p.lockTimeoutSeconds, 7);
    EXPECT_EQ(p.connectTimeoutSeconds, 4);
    EXPECT_EQ(p.statementTimeoutSeconds, 30);
    // Compared as an optional: an entry that says No must stay apart from one that says nothing,
    // since usesWireCompression decides by the server's place in the second case.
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
    // The semicolon between the quotes belongs to the password; the comment starts after the
    // closing quote. The value without quotes above loses the blanks before its comment instead.
    EXPECT_EQ(c.password, QStringLiteral("pw ; with blanks"));
    EXPECT_EQ(c.lockTimeoutSeconds, 4);
    // A key with nothing but blanks and a comment after it reads as empty. QString() equals any
    // empty string, so this holds for a null and for an empty role alike.
    EXPECT_EQ(c.roleName, QString());

    // Other sets just Database, which makes it the place where the defaults show: user SYSDBA, 10
    // seconds for a lock and for a connect, 60 for a statement, and no word on compression.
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
    // Settings a case leaves out keep their defaults of 10, 10 and 60. The value 99999999999 does
    // not fit in 32 bits, yet must be clamped and named like the others. 32767 passes unchanged
    // and unnamed, and a statement timeout of 0 stays 0. Negative lock and statement values become
    // -1, while a negative connect value falls back to 10; none of these counts as clamped.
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
        // Joining the list gives one string to compare, so a case in which nothing was clamped
        // expects the empty text, and an extra name would show as well as a missing one.
        EXPECT_EQ(p.clampedTimeouts.join(QLatin1Char(' ')), QString::fromLatin1(c.clamped)) << c.lines;
    }
}

TEST(ConnectionStore, QuotedValuesHoldQuotesDoubled) {
    struct Case {
        const char* line;
        const char* password;
    };
    // Inside quotes a doubled quote stands for one quote and does not close the value. Four quotes
    // in a row are therefore an opening one, one pair and a closing one, which leaves a single
    // quote as the password. In the sixth case the pair keeps the following semicolon inside the
    // value, and the quotes around x lie in the comment and count for nothing.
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
        // RoleName follows the password on purpose: a value that ran past its own line, as the
        // quote that never closes might, would swallow it and fail the check on R below.
        const QString path = writeFile(QStringLiteral("store-quotes.ini"),
                                       QByteArray("[Tevrin]\nDatabase=/d.fdb\n") + c.line + "\nRoleName=R\n");
        const plat::ConnectionParams p = NamedConnectionStore(path).load(QStringLiteral("Tevrin"));
        EXPECT_EQ(p.password, QString::fromUtf8(c.password));
        EXPECT_EQ(p.roleName, QStringLiteral("R"));
    }
    // A lone quote inside quotes would cut the password short: refused, naming the key, never the value.
    const QString cut = writeFile(QStringLiteral("store-cut.ini"), "[Tevrin]\nDatabase=/d.fdb\nPassword=\"s3cr\"et-77\"\n");
    // The quote after s3cr is followed by a letter, so it is neither half of a pair nor a closing
    // quote with a comment after it. The load has to throw; if it did not, errorText would return
    // its "<no error>" text and the checks below would fail.
    const QString text = errorText([&] { NamedConnectionStore(cut).load(QStringLiteral("Tevrin")); });
    EXPECT_TRUE(text.contains(QStringLiteral("Password"))) << text.toStdString();
    EXPECT_TRUE(text.contains(cut)) << text.toStdString();
    // The message shows the doubled quote itself, which tells the reader of the error how a quote
    // inside a value is written.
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
    // LockTimeOut differs from the store's key in case alone and is accepted, while Lock_Timeout
    // and Pasword are different words and are listed in file order. Databse stands under Other,
    // and a load of Tevrin reports the keys of its own section.
    const Case cases[] = {
        {"lower-case section and keys", "[tevrin]\ndatabase=/d.fdb\nuser_name=CLERK\npassword=s3cret-77\n", {}},
        {"upper-case section", "[TEVRIN]\nDatabase=/d.fdb\nUser_Name=CLERK\nPassword=s3cret-77\n", {}},
        {"misspelt keys", "[Tevrin]\nDatabase=/d.fdb\nUser_Name=CLERK\nPasword=s3cret-77\nLockTimeOut=4\nLock_Timeout=5\n",
         {QStringLiteral("Pasword"), QStringLiteral("Lock_Timeout")}},
        {"a misspelt key in another entry only", "[Other]\nDatabse=/x.fdb\n[Tevrin]\nDatabase=/d.fdb\nUser_Name=CLERK\n", {}},
    };
    const QString logFile = testenv::scratchDir() + QStringLiteral("/store-keys.log");
    // The variable belongs to the whole process, so its old value is kept here and put back at the
    // end; otherwise later tests would log into this file.
    const QByteArray oldLog = qgetenv("BRISOLT_LOG");
    qputenv("BRISOLT_LOG", logFile.toLocal8Bit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log, so the line count below covers that case alone. With no
        // unknown key the file may not exist at all, and the failed open then reads as an empty
        // text.
        QFile::remove(logFile);
        const QString path = writeFile(QStringLiteral("store-case.ini"), c.text);
        const NamedConnectionStore store(path);
        const plat::ConnectionParams p = store.load(QStringLiteral("Tevrin"));
        EXPECT_EQ(p.database, QStringLiteral("/d.fdb"));
        EXPECT_EQ(p.userName, QStringLiteral("CLERK"));
        EXPECT_EQ(store.unknownKeys(QStringLiteral("Tevrin")), c.unknown);
        QFile log(logFile);
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        // One line is expected for each unknown key. The log is read after both load and
        // unknownKeys have run, so a second report from the latter would show as extra lines.
        EXPECT_EQ(logged.count(QLatin1Char('\n')), c.unknown.size()) << logged.toStdString();
        for (const QString& key : c.unknown) {
            const QString text = store.unknownKeyText(QStringLiteral("Tevrin"), key);
            EXPECT_TRUE(text.contains(QStringLiteral("unknown key %1,").arg(key))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Database, User_Name, Password, SQLDialect, LockTimeout, "
                                                     "ConnectTimeout, StatementTimeout, RoleName, WireCompression")))
                << text.toStdString();
            EXPECT_TRUE(logged.contains(QStringLiteral("brisolt setup: ") + text)) << logged.toStdString();
        }
        // The value after the misspelt Pasword is still a password, so the report may carry the
        // key but not what follows it.
        EXPECT_FALSE(logged.contains(QStringLiteral("s3cret"))) << logged.toStdString();
    }
    // qgetenv gives a null array for a variable that was not set, which differs from one set to
    // the empty text, so each state is restored as it was.
    if (oldLog.isNull()) qunsetenv("BRISOLT_LOG");
    else qputenv("BRISOLT_LOG", oldLog);
}

TEST(ConnectionStore, MissingStoreEntryOrDatabaseNamesEntryAndFile) {
    const QString noDb = writeFile(QStringLiteral("store-nodb.ini"), "[Tevrin]\nUser_Name=SYSDBA\nPassword=s3cret-77\n");
    const QString other = writeFile(QStringLiteral("store-other.ini"), "[Elsewhere]\nDatabase=/x.fdb\nPassword=s3cret-77\n");
    const QString missing = testenv::scratchDir() + QStringLiteral("/no-such-store.ini");
    // The three ways a lookup can fail: the entry has no Database, the file has no such entry, and
    // there is no file. All of them must give the quoted entry name and the path, and the two
    // files that exist hold a password that must stay out of the text.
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
    // The path is returned as the variable gives it, although no such file exists; finding out
    // whether it can be read is left to the load.
    EXPECT_EQ(NamedConnectionStore::defaultPath(), QStringLiteral("/some/where/c.ini"));
    qunsetenv("BRISOLT_CONNECTIONS");
    // Without the variable the store is connections.ini beside the running program. The link
    // /proc/self/exe is resolved first, so the directory is that of the real executable and not
    // the working directory.
    EXPECT_EQ(NamedConnectionStore::defaultPath(),
              QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() +
                  QStringLiteral("/connections.ini"));
    // The variable is unset at this point, so there is something to do just when it had a value
    // before.
    if (!saved.isNull()) qputenv("BRISOLT_CONNECTIONS", saved);
}

TEST(ConnectionOpen, TakesTheEntryAnewAtEveryOpen) {
    TestDatabase first, second;
    first.exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES ('first')"));
    second.exec(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES ('second')"));

    // No store is set on c, so it looks in the default one, and writeStore decides which database
    // that names.
    first.writeStore();
    Connection c;
    EXPECT_EQ(c.connectionName(), QStringLiteral("Tevrin"));
    c.open();
    ASSERT_TRUE(c.isOpen());
    EXPECT_EQ(c.select(QStringLiteral("SELECT COMPANY_NAME FROM PUB_PARAM"), {}).rows[0][0].toString(),
              QStringLiteral("first"));

    // Rewriting the store leaves the open connection alone. The new entry takes effect through the
    // close and open that follow, which shows that open does not reuse the parameters it read the
    // first time.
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
    // The count runs on an attachment of its own, which CURRENT_CONNECTION leaves out, and the
    // system flag leaves out the engine's own attachments. What remains are the attachments of the
    // connection under test.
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
        // Exactly one attachment shows that open took over the connect already started; opening a
        // second one beside it would make this 2.
        EXPECT_EQ(attachments(), 1);
    }
    EXPECT_EQ(attachments(), 0);
    {
        Connection c;
        c.setStore(NamedConnectionStore(db.writeStore()));
        // The block may end while the connect is still under way. Destroying the connection has to
        // deal with that case too, because the count right after expects no attachment.
        c.startOpen();
    }   // closed before any open
    EXPECT_EQ(attachments(), 0);

    const QString missing = writeFile(QStringLiteral("store-ahead.ini"), "[Other]\nDatabase=/nowhere.fdb\n");
    QString plain, ahead;
    for (const bool early : {false, true}) {
        Connection c;
        c.setStore(NamedConnectionStore(missing));
        // This stands outside the try, so a failure met ahead of time must not be thrown here; it
        // is held until open, which is where a plain open reports it.
        if (early) c.startOpen();
        try {
            c.open();
            ADD_FAILURE() << "an entry that is not there opened";
        } catch (const PlatformError& e) {
            (early ? ahead : plain) = e.text();
        }
        EXPECT_FALSE(c.isOpen());
    }
    // Without this check two empty texts would compare equal and the test would pass without
    // having seen an error.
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
        // A nonzero code shows that the refusal came from the database engine and was carried
        // along, as opposed to an error in reading the store.
        EXPECT_NE(e.gdsCode(), 0);
    }
    EXPECT_FALSE(c.isOpen());
    // The name changes while the store stays the same, so the next open looks up an entry that is
    // not in the file. The select after it has no open connection to run on and must throw as
    // well.
    c.setConnectionName(QStringLiteral("Nope"));
    const QString text = errorText([&] { c.open(); });
    EXPECT_TRUE(text.contains(QStringLiteral("'Nope'"))) << text.toStdString();
    EXPECT_THROW(c.select(QStringLiteral("SELECT 1 FROM RDB$DATABASE"), {}), PlatformError);
}

// Starring a password out of the text would give a short one away in every word it occurs in.
TEST(ConnectionOpen, ShortPasswordLeavesTheRefusalTextIntact) {
    // Each of these passwords also occurs in the text the error must show: e, o and n in none.fdb,
    // Tevrin as the entry name itself. Replacing every occurrence would damage the very words
    // checked below.
    for (const char* password : {"e", "o", "n", "to", "Tevrin"}) {
        plat::ConnectionParams p;
        p.entry = QStringLiteral("Tevrin");
        p.database = testenv::scratchDir() + QStringLiteral("/missing/none.fdb");
        p.password = QString::fromLatin1(password);
        Connection c;
        // The parameters are passed in directly, so no store file is read and the refusal comes
        // from the connect itself.
        const QString text = errorText([&] { c.open(p); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("無法連線到資料庫"))) << password << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Tevrin ("))) << password << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("none.fdb"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("****"))) << text.toStdString();
    }
    plat::ConnectionParams p;
    p.database = testenv::scratchDir() + QStringLiteral("/missing/new.fdb");
    // The letter e occurs in "Cannot create" and in new.fdb, so masking it would break the opening
    // that is checked here. Creating a database must keep to the same rule as opening one.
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
        // The right password is tried first: once it works, the refusal further down can be put
        // down to the password and not to the server or the database.
        Connection ok;
        ok.open(p);
        ok.execute(QStringLiteral("INSERT INTO T VALUES (?)"), {QString::fromUtf8("分類")});
        EXPECT_EQ(ok.select(QStringLiteral("SELECT A FROM T"), {}).rows[0][0].toString(), QString::fromUtf8("分類"));
    }
    plat::ConnectionParams wrong = p;
    // The wrong password contains the right one after a prefix, so a message that quoted what was
    // sent would fail both leak checks.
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
    // 3000000 seconds are 3,000,000,000 milliseconds, more than the 2,147,483,647 a signed 32-bit
    // number holds. A bound that wrapped round could cancel the statements below at once, so their
    // plain success is the check.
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
    // The process id keeps the user names of test runs on one server apart. The prefix is in
    // capitals because the engine stores an unquoted name in capitals, and CURRENT_USER is
    // compared with it below.
    const QString user = QStringLiteral("PW%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("密碼甲乙7");
    // The user is made in UTF-8 by the engine's own tool, as an administrator would.
    const auto sysdba = [&](const QString& sql) {
        QProcess p;
        // The locale is set for the child process alone; the test itself goes on in whatever
        // locale it was started with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                       QStringLiteral("SYSDBA"), QStringLiteral("-password"), server->password, server->database});
        p.waitForStarted();
        p.write(sql.toUtf8() + "\n");
        // Closing the input gives the tool its end of file, so that it finishes after the
        // statement instead of waiting for more. What it wrote to standard error is returned, and
        // an empty text counts as success.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardError());
    };
    ASSERT_EQ(sysdba(QStringLiteral("CREATE USER %1 PASSWORD '%2'; COMMIT;").arg(user, password)), QString());
    // Set up only once the user exists, so that the user is dropped however the test ends. The
    // lambda and the name it uses are declared earlier and so outlive the guard.
    const auto dropUser = qScopeGuard([&] { sysdba(QStringLiteral("DROP USER %1; COMMIT;").arg(user)); });
    // The same five characters differ in length by encoding: 4 times 3 plus 1 are 13 bytes in
    // UTF-8, 4 times 2 plus 1 are 9 in code page 950. The store has to recognise which one it
    // holds, as nothing in the file says so.
    const struct {
        const char* name;
        QByteArray bytes;
    } stores[] = {{"UTF-8", password.toUtf8()}, {"code page 950", plat::CodePage::encode(password)}};
    for (const auto& st : stores) {
        const QString path = writeFile(QStringLiteral("store-pw.ini"),
                                       "[Tevrin]\nDatabase=" + server->database.toUtf8() + "\nUser_Name=" + user.toUtf8() +
                                           "\nPassword=" + st.bytes + "\n");
        // The decoded text is checked before the connect, so a failure tells a store read wrongly
        // from a password sent wrongly.
        EXPECT_EQ(NamedConnectionStore(path).load(QStringLiteral("Tevrin")).password, password) << st.name;
        Connection c;
        c.setStore(NamedConnectionStore(path));
        try {
            c.open();
            EXPECT_EQ(c.select(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE"), {}).rows[0][0].toString().trimmed(), user)
                << st.name;
        } catch (const PlatformError& e) {
            // The error is recorded and not passed on, so the second encoding is still tried when
            // the first one fails.
            ADD_FAILURE() << st.name << ": " << e.what();
        }
    }
}

// The server the bounded TCP connect goes to, in each form a Database may name it.
TEST(ConnectionOpen, TheServerOfEachDatabaseFormIsFound) {
    // Without a port the service is 3050, and a service name such as gds_db is returned as text.
    // The first colon after a host ends the server part, so the one in C:/shop.fdb stays in the
    // path; a single letter before the colon is a drive and means no server. Brackets around an
    // IPv6 address are removed, since the colons inside them separate neither port nor path.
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
        // This must stop the test on a mismatch, because the host and service are read from the
        // optional just below. For the embedded forms an empty result is the right answer, and the
        // loop moves on.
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
        // The answer comes from the server's own record of this attachment, so it shows what was
        // agreed on the wire and not just what the client asked for. It arrives as text, and
        // toBool reads the word false in any case as false.
        const plat::ResultSet r = c.select(
            QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_COMPRESSED') FROM RDB$DATABASE"), {});
        ASSERT_EQ(r.rows.size(), 1);
        EXPECT_EQ(r.rows[0][0].toBool(), on);
    }
}
