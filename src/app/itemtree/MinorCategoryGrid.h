#pragma once
// The minor categories of the mid category chosen in the tree: CDS_PDITEM in the grid, its
// record events, the grid's pop-up commands, the header editor above the grid and the
// tax-kind copy. Every post and delete goes to the database at once (PdItemApply).
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QChar;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace plat { class ClientDataSet; class Connection; class DataSource; class DBGrid; class Provider; class SqlDataSet; }

namespace app {

class PdItemApply;
class ScratchData;
class WindowRights;
struct SharedState;

class MinorCategoryGrid : public QObject {
    Q_OBJECT
public:
    struct Controls {
        plat::DBGrid* grid;       // bsSkinDBGrid1
        QLabel* selection;        // bsSkinStdLabel1: the mid category the rows go under
        QLineEdit* code;          // Edit1
        QLineEdit* name;          // Edit2
        QComboBox* show;          // ComboBox1
        QComboBox* tax;           // ComboBox2
        QLineEdit* profit;        // Edit3
        QToolButton* save;        // SpeedButton1
    };
    // The data objects are the window's, named as its description names them.
    MinorCategoryGrid(plat::Connection& connection, SharedState& shared, WindowRights& rights, ScratchData& scratch,
                      Controls controls, QWidget* window);
    ~MinorCategoryGrid() override;

    // For the tree: an edit in progress posted before the rows change; false (the user told,
    // keepOldSelection run) when the edit stays. Then the grid of the node clicked.
    bool postPending(const std::function<void()>& keepOldSelection);
    void enableFor(bool midCategory);
    void showMidCategory(const QString& code);
    // The current row's field as stored, "" without a row: what the export exports.
    QString storedText(const QString& field) const;
    // No record or grid event may reach a handler once the window is being destroyed.
    void quiet();

    // Record events of CDS_PDITEM. They run inside the record set's operations: a refusal
    // (Abort) or an error must reach the operation, so they are not guarded.
    void CDS_PDITEMBeforeInsert();   // the insert right
    void CDS_PDITEMNewRecord();      // a new row's defaults under the selected mid category
    void CDS_PDITEMBeforeEdit();     // the edit right
    void CDS_PDITEMBeforePost();     // the subsidy rule and the change date
    void CDS_PDITEMAfterPost();      // the posted row to the database
    void CDS_PDITEMBeforeDelete();   // the delete right; a minor category with products stays
    void CDS_PDITEMAfterDelete();    // the delete to the database
    void CDS_PDITEMAfterCancel();    // pending changes dropped
    void CDS_PDITEMAfterOpen();      // the header from the first row, the save enabled
    void CDS_PDITEMAfterClose();     // the save disabled

    void N1Click();            // a row appended to the grid
    void N2Click();            // the current row deleted after a confirmation
    void FillHeader();         // the header's five fields from the current row
    void SpeedButton1Click();  // the header saved into a new or the same code's row
    void bsSkinDBGrid1CellClick();             // the header from the clicked row
    void bsSkinDBGrid1TitleClick(int column);  // the current row's tax kind copied to the rows below it
    void bsSkinDBGrid1KeyPress(QChar& key);    // Enter in the grid moves on as Tab does

private:
    void SetupGrid();          // fields, columns, record events, grid events

    SharedState& shared_;
    WindowRights& rights_;
    ScratchData& scratch_;
    Controls ui_;
    QWidget* window_;
    plat::SqlDataSet* SQL_PDITEM;
    plat::Provider* DSP_PDITEM;
    plat::ClientDataSet* CDS_PDITEM;
    plat::DataSource* DS_PDITEM;
    std::unique_ptr<PdItemApply> pdItemApply_;
};

} // namespace app
