#pragma once
// The one way the windows give a record set or a query its next statement: whatever it
// held before (open rows, text, parameters) is dropped, so nothing of an earlier statement
// is bound by mistake. The caller then opens or executes it.
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace plat { class ClientDataSet; class SqlQuery; }

namespace appdata {

using Params = std::initializer_list<std::pair<QString, QVariant>>;

plat::ClientDataSet& bindStatement(plat::ClientDataSet& rows, const QString& statement, Params params = {});
plat::SqlQuery& bindStatement(plat::SqlQuery& query, const QString& statement, Params params = {});

} // namespace appdata
