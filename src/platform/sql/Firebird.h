#pragma once
// The Firebird basics the SQL layer's parts share: the master interface, the per-call status,
// the mapping of Firebird's errors, the attachment and transaction parameter blocks.
// Internal to platform/sql.
#include "NamedConnectionStore.h"
#include "platform/sql/DatabaseError.h"

#include <QByteArray>
#include <QString>
#include <firebird/Interface.h>

namespace plat::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// One status object per call, so that a call never sees a stale error of another.
struct Status {
    Status() : raw(master()->getStatus()), w(raw) {}
    ~Status() { raw->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::IStatus* raw;
    Firebird::ThrowStatusWrapper w;
};

// The one mapping of the engine's errors to what a user reads: a sentence chosen by the
// status vector's codes (never by the engine's English), then the engine's message and codes
// for support. With a prefix (the tools), the text is the prefix and the engine's message alone; concurrentTransaction,
// when given, receives the number of the transaction that holds a row (0 when the engine names none).
DatabaseError toError(const Firebird::FbException& e, const QString& prefix = {},
                      qint64* concurrentTransaction = nullptr);
// A failed attach: what names the entry and database (never the password).
DatabaseError connectError(const Firebird::FbException& e, const QString& what);
// The same error under another kind (a conflict found to be a lock wait that ran out).
DatabaseError asKind(const DatabaseError& e, DatabaseError::Kind kind);
// The watchdog's cancel of a call past its bound, which cut the connection.
DatabaseError noAnswer(int seconds);
// A connect that no server answered within ConnectTimeout; what as for connectError.
DatabaseError connectNoAnswer(const QString& what, int seconds);
// The error of a statement given a transaction that a lost connection ended.
DatabaseError lostTransaction();

QByteArray databaseBytes(const QString& db);
Firebird::IXpbBuilder* makeDpb(Status& s, const ConnectionParams& p);
QByteArray makeReadTpb(Status& s);
QByteArray makeSnapshotTpb(Status& s);
QByteArray makeTpb(Status& s, int lockTimeoutSeconds);
// Read-only, read committed without record versions: a read that meets a change another
// transaction has not yet committed or rolled back waits for it (up to the lock timeout).
QByteArray makeSettledTpb(Status& s, int lockTimeoutSeconds);

} // namespace plat::fb
