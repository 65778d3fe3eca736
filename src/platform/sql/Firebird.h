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

// prefix is put before the database's own message; concurrentTransaction, when given,
// receives the number of the transaction that holds a row (0 when the engine names none).
DatabaseError toError(const Firebird::FbException& e, const QString& prefix = {},
                      qint64* concurrentTransaction = nullptr);

QByteArray databaseBytes(const QString& db);
Firebird::IXpbBuilder* makeDpb(Status& s, const ConnectionParams& p);
QByteArray makeReadTpb(Status& s);
QByteArray makeSnapshotTpb(Status& s);
QByteArray makeTpb(Status& s, int lockTimeoutSeconds);
// Read-only, read committed without record versions: a read that meets a change another
// transaction has not yet committed or rolled back waits for it (up to the lock timeout).
QByteArray makeSettledTpb(Status& s, int lockTimeoutSeconds);

} // namespace plat::fb
