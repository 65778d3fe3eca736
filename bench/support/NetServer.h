#pragma once
// The Firebird server the network benchmarks reach, and the links to it: the test command's
// private server (FBTEST_* in the environment) when there is one, else one started for the
// process (scripts/fbserver.sh) and stopped at its exit.
#include "LinkProxy.h"
#include "platform/sql/NamedConnectionStore.h"

#include <QString>
#include <memory>

namespace benchnet {

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    const QString& host() const { return host_; }
    int port() const { return port_; }
    const QString& password() const { return password_; }
    // The folder of the server's databases, as the server sees it.
    QString dataDir() const;
    // A database file of that name on the server (unique to the process), SYSDBA's entry for it.
    plat::ConnectionParams database(const QString& name) const;

private:
    QString own_;   // the run folder of a server started here
    QString host_;
    int port_ = 0;
    QString password_;
};

Server& server();

// The server reached directly (delay 0, no link) or through a link of that delay each way.
struct Link {
    int delayMs = 0;
    std::unique_ptr<bench::LinkProxy> proxy;
    QString name() const;
    // The same database through this link.
    plat::ConnectionParams via(const plat::ConnectionParams& p) const;
    void reset() const;
    double turns() const;   // since the last reset
    // The scene of an action is set up without the delay, the action timed with it.
    void settingUp() const;
    void measuring() const;
};

// One link per delay, made on first use and kept for the process.
Link& link(int delayMs);

} // namespace benchnet
