/*
 * Fits the common category dialog to major categories through their own statements, columns and
 * form.
 */
#include "FrmTopItem.h"

#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "ui_FrmTopItem.h"

namespace app {

namespace col = appdata::col;

TFormTopItem::TFormTopItem(plat::Connection& connection, SharedState& shared, QWidget* parent)
    : TCategoryDialog({catsql::AllTopItems, catsql::TopItemById, col::TopItemId, col::TopItemName},
                      connection, shared, parent),
      ui(std::make_unique<Ui::TFormTopItem>()) {
    ui->setupUi(this);
    bindControls();
}

// The header only forward-declares the form, so the destructor that deletes it must be compiled
// here.
TFormTopItem::~TFormTopItem() = default;

} // namespace app
