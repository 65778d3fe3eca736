#pragma once
// The window's scratch statements, which the handlers of several subjects take in turn: the
// category commands' look-ups, locks and deletes, the registration of the form, the count
// of a minor category's products and the export's machine list. One handler runs at a time
// and none leaves them open for the next.
#include <QString>

class QObject;
namespace plat { class ClientDataSet; class Connection; class Provider; class SqlQuery; }

namespace app {

class ScratchData {
public:
    // The objects are made children of window, named as the window's data objects.
    ScratchData(plat::Connection& connection, QObject* window);

    plat::SqlQuery& query() const { return *SQLQuery3; }
    plat::Provider& provider() const { return *DSP_Query; }
    plat::ClientDataSet& records() const { return *CDS_Query; }

private:
    plat::SqlQuery* SQLQuery3;
    plat::SqlQuery* SQL_Query;
    plat::Provider* DSP_Query;
    plat::ClientDataSet* CDS_Query;
};

} // namespace app
