#pragma once
// The demo installation: a folder that holds its own copy of the host and the library,
// an embedded database made from the schema with sample data in Traditional Chinese,
// a rights file granting every right and a connection store with the entry "Tevrin".
#include <QString>

namespace plat { class Connection; }

namespace demo {

// Prepares (or refreshes) the installation in dir; the database is created only when
// missing, so what a user changed in an earlier run stays. Throws plat::PlatformError.
// Returns the path of the host copy inside dir.
QString prepare(const QString& dir, const QString& hostExe, const QString& library);

// The shipped schema script, compiled into the host.
QString schemaScript();

// The sample rows, written through an open connection.
void seed(plat::Connection& c);

} // namespace demo
