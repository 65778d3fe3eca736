#pragma once
// The server tests' world: the private Firebird server that the test command started
// (FBTEST_* in the environment), a fresh database on it per test, and workstations:
// processes that load libBrisolt, call ShowForm and take commands over a pipe.
#include "platform/sql/Connection.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

struct ServerEnv {
    QString host;
    int port = 0;
    QString dataDir;
    QString password;
    // Empty when the test command did not start a server.
    static std::optional<ServerEnv> fromEnvironment();
    // From the env file that scripts/fbserver.sh writes into its run folder.
    static std::optional<ServerEnv> fromRunFolder(const QString& run);
};

// A server of the test's own (scripts/fbserver.sh in a folder of its own), for tests that
// freeze, stop or restart it: the shared server keeps serving the other tests meanwhile.
class PrivateServer {
public:
    PrivateServer();    // starts it
    ~PrivateServer();   // thaws and stops it
    bool running() const { return env_.has_value(); }
    const ServerEnv& env() const { return *env_; }
    bool freeze();      // SIGSTOP: the process no longer answers, its sockets stay open
    bool thaw();        // SIGCONT
    bool restart();     // stopped and started again, on the same port

private:
    bool script(const char* what);
    bool signal(int sig);
    QTemporaryDir run_;
    std::optional<ServerEnv> env_;
};

// A fresh database on the server with the schema and a small sample, a connection store
// with the entry "Tevrin" pointing at it, and a host folder with a rights file.
class ServerDatabase {
public:
    ServerDatabase(const ServerEnv& env, int lockTimeoutSeconds = 3);
    ~ServerDatabase();
    plat::ConnectionParams params() const;
    std::unique_ptr<plat::Connection> connect() const;
    void exec(const QString& sql, const QVector<QVariant>& params = {}) const;
    plat::ResultSet query(const QString& sql, const QVector<QVariant>& params = {}) const;
    // Sets one key of the entry "Tevrin" in the store; the next connect reads it.
    void setStoreKey(const QString& key, const QVariant& value) const;
    QString scalarText(const QString& sql, const QVector<QVariant>& params = {}) const;
    const QString& storePath() const { return store_; }
    const QString& hostDir() const { return hostDir_; }

private:
    ServerEnv env_;
    QString file_;
    QString store_;
    QString hostDir_;
    int lockTimeout_;
    QTemporaryDir tmp_;
};

// A rights file granting every right of the window.
void writeRights(const QString& path);

// One workstation process. Every call waits for the reply with a bound: nothing hangs.
class Workstation {
public:
    explicit Workstation(const ServerDatabase& db);
    // A host folder holding Power.dat and a store of its own.
    Workstation(const QString& storePath, const QString& hostDir);
    ~Workstation();
    bool ready();                        // true once the window is shown
    QString send(const QString& cmd, int ms = 60000);   // "OK ...", "ERR ...", or "TIMEOUT"
    QStringList messages() const { return msgs_; }   // texts of the boxes seen so far
    // Waits until a box containing text was shown; true when it was.
    bool waitForMessage(const QString& text, int ms = 60000);
    std::optional<int> waitForResult(int ms = 60000);   // ShowForm's return value
    bool crashed() const;

private:
    QString readLine(int ms);
    QProcess proc_;
    QStringList msgs_;
    std::optional<int> result_;
    QByteArray buf_;
};

// What the server tests share.

#define SEND_OK(ws, cmd) SEND_OK_WITHIN(ws, cmd, 60000)
#define SEND_OK_WITHIN(ws, cmd, ms)                                                       \
    do {                                                                                  \
        const QString reply_ = (ws).send(cmd, ms);                                        \
        ASSERT_TRUE(reply_.startsWith(QLatin1String("OK")))                               \
            << QString(cmd).toStdString() << " -> " << reply_.toStdString() << "\n"        \
            << (ws).messages().join(QLatin1Char('\n')).toStdString();                     \
    } while (0)

inline QString itemName(const ServerDatabase& db, const char* id) {
    return db.scalarText(QStringLiteral("SELECT PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = ?"),
                         {QString::fromLatin1(id)});
}

// Polls until pred holds or the time is up; the bound is for a machine busy with other work.
template <class P>
bool eventually(P pred, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (pred()) return true;
        QThread::msleep(50);
    }
    return pred();
}

// Read in a snapshot: a read committed statement that runs while another transaction commits
// may see some of its rows and not others, which would hide whether that commit was whole.
inline std::set<QString> marks(const ServerDatabase& db, const QString& item, const QString& state = {}) {
    std::set<QString> out;
    auto c = db.connect();
    auto snapshot = c->beginSnapshot();
    const auto r = c->select(QStringLiteral("SELECT MCH_NO, STATE FROM PROD_ITEM_MCH WHERE PD_ITEMID = ?"), {item},
                             &snapshot);
    snapshot.commit();
    for (const auto& row : r.rows)
        if (state.isEmpty() || row[1].toString() == state) out.insert(row[0].toString());
    return out;
}

