#pragma once
// A fresh database on the private Firebird server that the test command starts
// (FBTEST_* in the environment), for tests of what only a server connection does.
#include "platform/sql/NamedConnectionStore.h"

#include <QString>
#include <optional>

namespace testenv {
// Creates the database from ddl under a name unique to the process and name; empty when no
// server was started (the caller skips).
std::optional<plat::ConnectionParams> serverDatabase(const QString& name, const QString& ddl);
// A store with the entry "Tevrin" for p and the extra lines, beside the test's scratch files.
QString writeStore(const plat::ConnectionParams& p, const QByteArray& extraLines);
}
