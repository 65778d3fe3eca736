/*
 * Points the shared category dialog at PD_GRPID and PD_GRPNAME.
 */
#include "FrmHiItem.h"

#include "data/CategoryStatements.h"
#include "ui_FrmHiItem.h"

TFormHiItem::TFormHiItem(plat::Connection& connection, SharedState& shared, QWidget* parent)
    : TCategoryDialog({catsql::AllHiItems, catsql::HiItemById, QStringLiteral("PD_GRPID"), QStringLiteral("PD_GRPNAME")},
                      connection, shared, parent),
      ui(std::make_unique<Ui::TFormHiItem>()) {
    // Must precede bindControls, which finds the widgets by name and throws when one is missing.
    ui->setupUi(this);
    bindControls();
}

TFormHiItem::~TFormHiItem() = default;
