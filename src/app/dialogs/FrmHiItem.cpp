/*
 * Fits the common category dialog to mid categories through the statements and columns handed to
 * its base.
 */
#include "FrmHiItem.h"

#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "ui_FrmHiItem.h"

namespace app {

namespace col = appdata::col;

TFormHiItem::TFormHiItem(plat::Connection& connection, SharedState& shared, QWidget* parent)
    : TCategoryDialog({catsql::AllHiItems, catsql::HiItemById, col::PdGrpId, col::PdGrpName},
                      connection, shared, parent),
      ui(std::make_unique<Ui::TFormHiItem>()) {
    ui->setupUi(this);
    bindControls();
}

// Defaulted here because unique_ptr needs the complete form type to delete it.
TFormHiItem::~TFormHiItem() = default;

} // namespace app
