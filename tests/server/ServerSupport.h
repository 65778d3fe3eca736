#pragma once
// The server tests' world: the private Firebird server that the test command started
// (FBTEST_* in the environment), a fresh database on it per test, and workstations:
// processes that load libBrisolt, call ShowForm and take commands over a pipe.
#include "platform/sql/Connection.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

struct ServerEnv {
    QString host;
    int port = 0;
    QString dataDir;
    QString password;
    // Empty when the test command did not start a server.
    static std::optional<ServerEnv> fromEnvironment();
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

// One workstation process. Every call waits for the reply with a bound: nothing hangs.
class Workstation {
public:
    explicit Workstation(const ServerDatabase& db);
    ~Workstation();
    bool ready();                        // true once the window is shown
    QString send(const QString& cmd);    // "OK ...", "ERR ...", or "TIMEOUT"
    QStringList messages() const { return msgs_; }   // texts of the boxes seen so far
    // Waits until a box containing text was shown; true when it was.
    bool waitForMessage(const QString& text, int ms = 20000);
    std::optional<int> waitForResult(int ms = 30000);   // ShowForm's return value
    bool crashed() const;

private:
    QString readLine(int ms);
    QProcess proc_;
    QStringList msgs_;
    std::optional<int> result_;
    QByteArray buf_;
};
