/*
 * Creates one standalone query and a query, provider and record set chain, where each link needs
 * the one before it.
 */
#include "ScratchData.h"

#include "DataObjects.h"

namespace app {

ScratchData::ScratchData(plat::Connection& connection, QObject* window)
    : SQLQuery3(dataobj::query(connection, "SQLQuery3", window)),
      SQL_Query(dataobj::query(connection, "SQL_Query", window)),
      DSP_Query(dataobj::provider(*SQL_Query, "DSP_Query", window)),
      CDS_Query(dataobj::dataSet(DSP_Query, "CDS_Query", window)) {}

} // namespace app
