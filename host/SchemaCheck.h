#pragma once
// The database part of the installation check: the tables, indexes and privileges the
// window needs, as the schema description states them. Each problem that DDL can mend
// carries that statement, which --upgrade shows and runs.
#include "CheckSetup.h"

#include <QString>
#include <QVector>

namespace plat { class Connection; }

namespace check {

struct SchemaFinding {
    Finding finding;
    QString fix;   // the statement that mends a failure; empty: none that is safe to run
};

// The tables and the indexes; c null: not checked (no database).
QVector<SchemaFinding> checkSchema(plat::Connection* c);

// The privileges the window needs on each table, for the connection's own user and role.
QVector<Finding> checkGrants(plat::Connection* c);

} // namespace check
