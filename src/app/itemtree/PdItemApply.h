#pragma once
// Every post and delete of CDS_PDITEM goes to the database at once. A change the database
// refuses is not left in the change log (where it would make every later apply fail too):
// the user is told, the log is dropped, and the grid shows again what the database holds.
// The owner of what the grid's record events and the header editor share about it.
#include "platform/recordset/Provider.h"

#include <QString>
#include <memory>

class QWidget;
namespace plat { class ClientDataSet; class Connection; class SqlQuery; }

namespace app {

class PdItemApply {
public:
    // provider: the grid's, which offers this its runs of changes to write on connection.
    PdItemApply(plat::ClientDataSet& rows, plat::Provider& provider, plat::Connection* connection, QWidget* window);
    ~PdItemApply();

    // Applies what was just posted or deleted; after a refusal the row of code (when it
    // comes back with the reload) is current again.
    void apply(const QString& code);
    void applyDeleted() { apply(deletingCode_); }

    // A run of posts (a header save, the tax-kind propagation) stops at the first refusal.
    void startRun() { refused_ = false; }
    bool refused() const { return refused_; }

    // The tax-kind copy: its posts are held and then applied together, in a few statements
    // whatever the number of rows. The rows before a refused one are stored.
    void holdPosts() { holding_ = true; }
    bool holding() const { return holding_; }
    void applyHeld();

    // While the grid reloads after a refusal, the header keeps what the user typed.
    bool reloading() const { return reloading_; }

    // The stored code of the row being deleted: after a refused delete the current row is
    // its neighbour, and the row that comes back is found by this code.
    void deleting(const QString& code) { deletingCode_ = code; }

private:
    int applyTaxRun(plat::Transaction& tra, const QString& table, const plat::FieldDefs& fields,
                    const QVector<plat::Change>& changes);

    plat::ClientDataSet& rows_;
    std::unique_ptr<plat::SqlQuery> query_;
    QWidget* window_;
    bool refused_ = false;
    bool reloading_ = false;
    bool holding_ = false;
    QString deletingCode_;
    QString runRefusedCode_;   // the row a run's apply refused, current after the reload
};

} // namespace app
