#pragma once
// The peer a Qt developer would pick: Qt's SQL module over its Firebird driver (QIBASE),
// stock settings. Benchmarks only; it cannot carry code page 950 bytes, so the comparisons
// that include it run on ASCII data.
#include "platform/sql/NamedConnectionStore.h"

#include <QSqlDatabase>
#include <QString>

namespace qtpeer {

// A named QIBASE connection to the database of p, opened; throws when the driver is missing.
QSqlDatabase open(const plat::ConnectionParams& p, const QString& name);
void close(const QString& name);

} // namespace qtpeer
