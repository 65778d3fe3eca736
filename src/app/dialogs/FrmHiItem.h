#pragma once
// The mid category dialog "中分類資料編輯" over PROD_HIITEM.
#include "CategoryDialog.h"

#include <memory>

namespace Ui { class TFormHiItem; }

namespace app {

class TFormHiItem : public TCategoryDialog {
    Q_OBJECT
public:
    TFormHiItem(plat::Connection& connection, SharedState& shared, QWidget* parent = nullptr);
    ~TFormHiItem() override;

private:
    std::unique_ptr<Ui::TFormHiItem> ui;
};

} // namespace app
