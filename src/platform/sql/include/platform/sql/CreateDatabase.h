#pragma once
// A new database file (embedded or server) made from a DDL script of ';'-terminated
// statements: for the tests and the demo installation, never linked into the library.
#include "NamedConnectionStore.h"

#include <QString>

namespace plat {

// forcedWrites false: the engine does not flush each page write (test databases).
void createDatabase(const ConnectionParams& params, const QString& ddlScript, bool forcedWrites = true);

} // namespace plat
