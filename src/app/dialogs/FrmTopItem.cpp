#include "FrmTopItem.h"

#include "data/CategoryStatements.h"
#include "ui_FrmTopItem.h"

TFormTopItem::TFormTopItem(QWidget* parent)
    : TCategoryDialog({catsql::AllTopItems, catsql::TopItemById, QStringLiteral("TOP_ITEMID"), QStringLiteral("TOP_ITEMNAME")},
                      parent),
      ui(std::make_unique<Ui::TFormTopItem>()) {
    ui->setupUi(this);
    bindControls();
}

TFormTopItem::~TFormTopItem() = default;
