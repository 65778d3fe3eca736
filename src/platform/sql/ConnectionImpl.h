#pragma once
// What a connection keeps of its attachment beside the handle, shared by the connection and
// its transactions. Internal to platform/sql.
#include "Connection.h"
#include "Statement.h"
#include "Watchdog.h"

#include <optional>
#include <unordered_set>

namespace plat {

struct Connection::Impl {
    ConnectionParams params;   // without the password
    QByteArray tpb;
    QByteArray readTpb;
    QByteArray snapshotTpb;
    QByteArray settledTpb;
    fb::StatementCache statements;
    std::unordered_set<Transaction*> live;
    std::optional<Transaction> reads;   // the opens' shared read transaction
    Watchdog watchdog;
    bool timedOut = false;      // the last watched call was cut off at its bound
    bool lostAtBegin = false;   // a statement's own transaction could not begin: the server went away
    // What the calling thread does while a call waits (a select shown in parts), and whether
    // a part of it was shown: then it is not run again.
    const std::function<bool()>* meanwhile = nullptr;
    bool partsShown = false;
};

namespace fb {

} // namespace fb

} // namespace plat
