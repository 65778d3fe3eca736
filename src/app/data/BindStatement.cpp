/*
 * Loads a statement and its parameters into a record set or query, without running it.
 */
#include "BindStatement.h"

#include "platform/recordset/ClientDataSet.h"
#include "platform/sql/SqlQuery.h"

namespace appdata {

plat::ClientDataSet& bindStatement(plat::ClientDataSet& rows, const QString& statement, Params params) {
    rows.close();
    rows.clearParams();
    rows.setCommandText(statement);
    for (const auto& [name, value] : params) rows.setParam(name, value);
    // Returns the object passed in, so the caller can open it in the same expression.
    return rows;
}

plat::SqlQuery& bindStatement(plat::SqlQuery& query, const QString& statement, Params params) {
    query.reset();
    query.setSql(statement);
    for (const auto& [name, value] : params) query.setParam(name, value);
    return query;
}

} // namespace appdata
