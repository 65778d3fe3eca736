#pragma once
// The major category dialog "大類資料編輯". (Shell until the dialogs land.)
#include <QDialog>

class TFormTopItem : public QDialog {
    Q_OBJECT
public:
    explicit TFormTopItem(QWidget* parent = nullptr);
};
