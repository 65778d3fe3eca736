#pragma once
// The main window "商品分類設置": the window, its lifecycle, rights and keys, and four subjects
// it owns, each in files of its own:
//   CategoryTree        department list, FillCategoryTree, ComboBox3Change, tree click
//   CategoryFind        the find (Ctrl+F, F3, Shift+F3) over the tree (ItemTreeFind)
//   MinorCategoryGrid   CDS_PDITEM's record events, grid pop-up, header editor, tax kind
//   CategoryCommands    tree pop-up commands, SaveTopItem, SaveHiItem
//   MachineExport       SpeedButton42Click
// The handlers keep the names of the window description and forward to their subject; each
// data object keeps its name as its objectName, a child of the window.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QChar;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class QTreeWidget;
namespace plat { class Connection; class DBGrid; class SkinForm; class SqlQuery; }
namespace Ui { class TFormItemTree; }

namespace app {

class CategoryCommands;
class CategoryTree;
class MachineExport;
class MinorCategoryGrid;
class ScratchData;
class TFormExpMch;
class TFormHiItem;
class TFormTopItem;
class WindowRights;
struct SharedState;

class TFormItemTree : public QDialog {
    Q_OBJECT
public:
    // Takes connection as its SQLConnection1, its open started: waits for the open (throws
    // when it fails) and runs FormCreate. Power.dat and Gravane.exe are found in hostFolder.
    TFormItemTree(std::unique_ptr<plat::Connection> connection, SharedState& shared, QString hostFolder,
                  QWidget* parent = nullptr);
    ~TFormItemTree() override;

    static constexpr const char* FormName = "FormItemTree";

    // The dialogs of the tree's pop-up commands, and the maker of each export's dialog, all on
    // SQLConnection1. The dialogs must outlive every handler run of this window.
    using ExportDialogMaker = std::function<std::unique_ptr<TFormExpMch>(QWidget* parent)>;
    void useDialogs(TFormTopItem& top, TFormHiItem& hi, ExportDialogMaker makeExportDialog);

    // Controls, owned by the window description.
    QLabel* bsSkinStdLabel1() const;
    QComboBox* ComboBox3() const;
    QLineEdit* Edit1() const;
    QLineEdit* Edit2() const;
    QComboBox* ComboBox1() const;
    QComboBox* ComboBox2() const;
    QLineEdit* Edit3() const;
    QToolButton* SpeedButton1() const;
    QToolButton* SpeedButton42() const;
    QToolButton* SpeedButton2() const;
    QTreeWidget* bsSkinTreeView1() const;
    plat::DBGrid* bsSkinDBGrid1() const;

    // Rights, forwarded to WindowRights.
    int GetPowerValue(const QString& formName, const QString& column);
    bool HasPower(const QString& column);

    // Lifecycle.
    void FormCreate();         // rights file, department list and tree, at construction
    void FormShow();           // the form's registration, the browse right, the machine flags
    bool FormClose();          // default sort orders; false: a close-time statement failed, the close is cancelled
    void Timer1Timer();        // the browse refusal: tells, minimises and closes the window
    void Action1Execute();     // F2: the header's save, while its button is enabled
    void Edit1KeyDown(QWidget* sender, int key);   // Enter and Escape move through the header
    void bsSkinDBGrid1KeyPress(QChar& key);         // Enter in the grid moves on as Tab does (the grid's)
    void SpeedButton2Click();  // starts the price program unless it runs already

    // The handlers and rules of the subjects, forwarded; each subject's header says what they do.
    // CategoryTree:
    void FillDepartments();
    void FillCategoryTree(const std::optional<QString>& department = std::nullopt);
    void ComboBox3Change();
    void bsSkinTreeView1Click();
    // CategoryCommands:
    void Insert1Click();
    void Update1Click();
    void N4Click();
    void SaveTopItem(const QString& id, const QString& name, const QString& webShow, const QString& sortOrd);
    void SaveHiItem(const QString& id, const QString& name, const QString& topItemId,
                    const QString& webShow, const QString& sortOrd);
    // MinorCategoryGrid:
    void CDS_PDITEMBeforeInsert();
    void CDS_PDITEMNewRecord();
    void CDS_PDITEMBeforeEdit();
    void CDS_PDITEMBeforePost();
    void CDS_PDITEMAfterPost();
    void CDS_PDITEMBeforeDelete();
    void CDS_PDITEMAfterDelete();
    void CDS_PDITEMAfterCancel();
    void CDS_PDITEMAfterOpen();
    void CDS_PDITEMAfterClose();
    void N1Click();
    void N2Click();
    void FillHeader();
    void SpeedButton1Click();
    void bsSkinDBGrid1CellClick();
    void bsSkinDBGrid1TitleClick(int column);
    // MachineExport:
    void SpeedButton42Click();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;    // Escape must not close the window behind the user's back

private:
    void closeWhenBackInOwnLoop();
    void quietEvents();

    SharedState& shared_;
    const QString hostFolder_;
    Ui::TFormItemTree* ui;
    plat::Connection* SQLConnection1;
    plat::SqlQuery* SQLQuery1;
    QTimer* Timer1;
    QAction* Action1;
    plat::SkinForm* bsBusinessSkinForm1;   // the skinned frame and caption
    std::unique_ptr<WindowRights> rights_;
    std::unique_ptr<ScratchData> scratch_;
    // Owned as the window's children; the grid goes before the tree and the commands that use it.
    MinorCategoryGrid* grid_ = nullptr;
    CategoryTree* tree_ = nullptr;
    CategoryCommands* commands_ = nullptr;
    MachineExport* export_ = nullptr;
    bool shownOnce_ = false;
    int closeFailures_ = 0;
    bool refused_ = false;     // the browse refusal closes the window whatever the close work says
};

} // namespace app
