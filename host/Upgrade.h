#pragma once
// brisolt-host --create-database and --upgrade: a new database made from the shipped schema,
// and an existing one given what --check finds missing, after showing the statements.
#include <QString>

namespace upgrade {

// Creates database (a file for the embedded engine, or host/port:path on a server) with the
// schema, and the demo data when demoData. Returns the exit code.
int createDatabase(const QString& database, bool demoData);

// Mends the database of the entry "Tevrin": prints the statements, runs them when yes, or
// when the user answers y at the terminal. Returns the exit code.
int upgrade(bool yes);

} // namespace upgrade
