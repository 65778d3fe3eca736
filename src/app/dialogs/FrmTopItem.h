#pragma once
// The major category dialog "大類資料編輯" over PROD_TOPITEM.
#include "CategoryDialog.h"

#include <memory>

namespace Ui { class TFormTopItem; }

namespace app {

class TFormTopItem : public TCategoryDialog {
    Q_OBJECT
public:
    TFormTopItem(plat::Connection& connection, SharedState& shared, QWidget* parent = nullptr);
    ~TFormTopItem() override;

private:
    std::unique_ptr<Ui::TFormTopItem> ui;
};

} // namespace app
