#pragma once
// The TCP connect to a server, bounded. The client library's connect timeout only bounds the
// wait for the server's first answer: the TCP connect before it waits for the system's
// retries (about two minutes) when nothing answers the connection attempts, as behind a
// firewall that drops them or a lost route. Internal to platform/sql.
#include "NamedConnectionStore.h"

#include <QString>
#include <chrono>
#include <optional>
#include <set>

namespace plat::fb {

struct ServerAddress {
    QString host;
    QString service;   // a port number or a service name
};

// The server a database string names; none for a file of the embedded engine.
std::optional<ServerAddress> serverAddress(const QString& database);

// Connects to the server of p by TCP and closes the connection again, before the client library
// connects: a server that does not answer by deadline throws a lost-connection DatabaseError
// (what names the entry and database). A name that does not resolve, a refused connect or any other error
// returns, so that the client library reports it in its own words.
void reachServer(const ConnectionParams& p, std::chrono::steady_clock::time_point deadline, const QString& what);

// The process's open sockets.
std::set<int> openSockets();
// The one socket opened since before (openSockets()) that leads to the server of database, -1
// when there is not exactly one: the attachment's, so that a call to a server that stopped
// answering can be cut without the client library (Watchdog.h).
int serverSocket(const std::set<int>& before, const QString& database);

} // namespace plat::fb
