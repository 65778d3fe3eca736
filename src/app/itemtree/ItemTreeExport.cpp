// The toolbar button "匯出機號": the machine export dialog for the minor category under
// the grid cursor.
#include "ItemTree.h"

#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/ExportStatements.h"
#include "dialogs/FrmExpMch.h"
#include "platform/core/Errors.h"
#include "platform/ui/Messages.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <memory>

namespace col = appdata::col;

void TFormItemTree::SpeedButton42Click() {
    plat::Messages& boxes = plat::Messages::instance();
    if (shared_.ProductMchFlag == QLatin1String("1") && shared_.ProdItemMchFlag == QLatin1String("1")) {
        boxes.plain(this, QStringLiteral("沒有機號類別控管......"));
        return;
    }
    // What is exported is the row as stored: a code or name typed into the row and not
    // posted is not in the database yet, and a row never stored has nothing to export.
    const auto stored = [this](const QString& field) {
        return CDS_PDITEM->isActive() ? plat::valueToText(CDS_PDITEM->oldValue(field)) : QString();
    };
    shared_.ExpItemId = stored(col::PdItemId);
    if (shared_.ExpItemId.isEmpty()) {
        boxes.plain(this, QStringLiteral("請選擇小類資料......"));
        return;
    }

    if (!makeExportDialog_) throw plat::programFault(QStringLiteral("FormExpMch cannot be made"));
    std::unique_ptr<TFormExpMch> dialog = makeExportDialog_(nullptr);
    dialog->Label1()->setText(shared_.ExpItemId + QStringLiteral(" , ") + stored(col::PdItemName));
    appdata::bindStatement(*CDS_Query, exportsql::SelectMachines).open();
    dialog->CheckListBox1()->clear();
    if (CDS_Query->recordCount() != 0) {
        for (CDS_Query->first(); !CDS_Query->eof(); CDS_Query->next())
            dialog->AddEntry(plat::valueToText(CDS_Query->value(0)) + QLatin1Char(',') +
                             plat::valueToText(CDS_Query->value(2)) + QLatin1Char(',') +
                             plat::valueToText(CDS_Query->value(5)));
    }

    // The dialog frees itself when it closes; one that was never closed goes here.
    QPointer<TFormExpMch> shown = dialog.release();
    boxes.execDialog(shown);
    if (shown) delete shown.data();
}
