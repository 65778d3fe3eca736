#pragma once
// What the major and the mid category dialogs share: the same controls under the same
// names, the key handling, the look-up of the code when the focus leaves its edit, and
// the save and cancel buttons that write the shared dialog results. The two differ only
// in the table and columns of the look-up, the captions and the window description.
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/sql/SqlQuery.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
namespace plat { class Connection; class SkinForm; }

namespace app {

struct SharedState;

class TCategoryDialog : public QDialog {
    Q_OBJECT
public:
    struct Table {
        QString designStatement;   // "select * from PROD_TOPITEM"
        QString lookupStatement;   // all columns of the row with the bound code
        QString codeColumn;        // TOP_ITEMID / PD_GRPID, also the parameter's name
        QString nameColumn;        // TOP_ITEMNAME / PD_GRPNAME
    };

    QLabel* bsSkinStdLabel() const { return label_; }   // context line
    QLineEdit* bsSkinEdit1() const { return code_; }
    QLineEdit* bsSkinEdit2() const { return name_; }
    QLineEdit* bsSkinEdit3() const { return flag_; }
    QLineEdit* bsSkinEdit4() const { return sortOrd_; }
    QPushButton* bsSkinButton1() const { return save_; }
    QPushButton* bsSkinButton2() const { return cancel_; }

    void FormShow();             // the focus to the code
    void bsSkinEdit1KeyDown(QLineEdit* sender, int key);   // Enter and Escape move through the fields
    void bsSkinEdit1Exit();      // the code looked up and a stored category's fields shown; throws on a database error
    void bsSkinButton1Click();   // the fields handed to the main window's save, and the dialog closed
    void bsSkinButton2Click();   // the dialog closed without a save

protected:
    // The look-up runs on connection; the save writes the dialog results into shared.
    TCategoryDialog(Table table, plat::Connection& connection, SharedState& shared, QWidget* parent);
    // Called by the subclass once its window description is set up.
    void bindControls();

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Look-up objects on the main window's connection.
    plat::SqlDataSet* SQLDataSet1;
    plat::Provider* DataSetProvider3;
    plat::ClientDataSet* ClientDataSet3;
    plat::SkinForm* bsBusinessSkinForm1 = nullptr;   // the same skinned caption as the main window
    Table table_;
    SharedState& shared_;
    QWidget* owner_;
    QLabel* label_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* flag_ = nullptr;
    QLineEdit* sortOrd_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace app
