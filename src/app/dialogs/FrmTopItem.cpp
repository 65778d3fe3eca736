/*
 * Points the shared category dialog at TOP_ITEMID and TOP_ITEMNAME.
 */
#include "FrmTopItem.h"

#include "data/CategoryStatements.h"
#include "ui_FrmTopItem.h"

TFormTopItem::TFormTopItem(plat::Connection& connection, SharedState& shared, QWidget* parent)
    : TCategoryDialog({catsql::AllTopItems, catsql::TopItemById, QStringLiteral("TOP_ITEMID"), QStringLiteral("TOP_ITEMNAME")},
                      connection, shared, parent),
      ui(std::make_unique<Ui::TFormTopItem>()) {
    ui->setupUi(this);
    bindControls();
}

// Defined here because the unique_ptr member needs the complete Ui::TFormTopItem to delete it.
TFormTopItem::~TFormTopItem() = default;
