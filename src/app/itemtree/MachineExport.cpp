#include "MachineExport.h"

#include "MinorCategoryGrid.h"
#include "ScratchData.h"

#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/ExportStatements.h"
#include "dialogs/FrmExpMch.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/ui/Messages.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <memory>

namespace app {

namespace col = appdata::col;

MachineExport::MachineExport(SharedState& shared, ScratchData& scratch, MinorCategoryGrid& grid, QWidget* window)
    : QObject(window), shared_(shared), scratch_(scratch), grid_(grid), window_(window) {}

void MachineExport::SpeedButton42Click() {
    plat::Messages& boxes = plat::Messages::instance();
    if (shared_.ProductMchFlag == QLatin1String("1") && shared_.ProdItemMchFlag == QLatin1String("1")) {
        boxes.plain(window_, QStringLiteral("沒有機號類別控管......"));
        return;
    }
    // What is exported is the row as stored: a code or name typed into the row and not
    // posted is not in the database yet, and a row never stored has nothing to export.
    const auto stored = [this](const QString& field) { return grid_.storedText(field); };
    shared_.ExpItemId = stored(col::PdItemId);
    if (shared_.ExpItemId.isEmpty()) {
        boxes.plain(window_, QStringLiteral("請選擇小類資料......"));
        return;
    }

    if (!makeDialog_) throw plat::programFault(QStringLiteral("FormExpMch cannot be made"));
    std::unique_ptr<TFormExpMch> dialog = makeDialog_(nullptr);
    dialog->Label1()->setText(shared_.ExpItemId + QStringLiteral(" , ") + stored(col::PdItemName));
    plat::ClientDataSet* machines = &scratch_.records();
    appdata::bindStatement(*machines, exportsql::SelectMachines).open();
    dialog->CheckListBox1()->clear();
    if (machines->recordCount() != 0) {
        for (machines->first(); !machines->eof(); machines->next())
            dialog->AddEntry(plat::valueToText(machines->value(0)) + QLatin1Char(',') +
                             plat::valueToText(machines->value(2)) + QLatin1Char(',') +
                             plat::valueToText(machines->value(5)));
    }

    // The dialog frees itself when it closes; one that was never closed goes here.
    QPointer<TFormExpMch> shown = dialog.release();
    boxes.execDialog(shown);
    if (shown) delete shown.data();
}

} // namespace app
