#pragma once
// The mid category dialog "中分類資料編輯". (Shell until the dialogs land.)
#include <QDialog>

class TFormHiItem : public QDialog {
    Q_OBJECT
public:
    explicit TFormHiItem(QWidget* parent = nullptr);
};
