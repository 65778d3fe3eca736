#pragma once
// The tree's pop-up commands: major and mid categories created and overwritten through
// their dialogs, and deleted when they have no subcategories. Also the parent locks that
// keep a category's children from landing under a parent deleted elsewhere.
#include "platform/recordset/Provider.h"

#include <QObject>
#include <QString>

class QComboBox;
class QLabel;
namespace plat { class Connection; class SqlQuery; }

namespace app {

class TCategoryDialog;
class CategoryTree;
class MinorCategoryGrid;
class ScratchData;
class WindowRights;
struct SharedState;

class CategoryCommands : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* departments;   // ComboBox3: the department of a new major category
        QLabel* selection;        // bsSkinStdLabel1: the category a delete removes
    };
    CategoryCommands(plat::Connection& connection, SharedState& shared, WindowRights& rights, ScratchData& scratch,
                     Controls controls, CategoryTree& tree, MinorCategoryGrid& grid, QWidget* window);

    // The dialogs must outlive every handler run of the window.
    void useDialogs(TCategoryDialog& top, TCategoryDialog& hi);

    void Insert1Click();       // a major category added or overwritten through its dialog
    void Update1Click();       // a mid category added or overwritten under the selected major one
    void N4Click();            // the selected category deleted when it has no subcategories
    void SaveTopItem(const QString& id, const QString& name, const QString& webShow, const QString& sortOrd);
    void SaveHiItem(const QString& id, const QString& name, const QString& topItemId,
                    const QString& webShow, const QString& sortOrd);

    // Reads and locks one category's row in tra through query; true when it exists.
    static bool LockCategoryRow(plat::SqlQuery& query, plat::Transaction& tra, const QString& statement,
                                const QString& key, const QString& code);
    // Before an applied change of PROD_ITEM or PROD_HIITEM that puts a row under a parent:
    // the parent's row is locked in the apply's transaction, and a parent that is gone
    // refuses the change.
    static void LockParentOf(plat::SqlQuery& query, plat::Transaction& tra, const QString& table,
                             const plat::FieldDefs& fields, const plat::Change& change);

    struct Table;   // what a save of one kind of category needs to know of its table

private:
    // One save for both kinds: a new code is inserted, a stored one overwritten after a yes.
    void saveCategory(const Table& table, const QString& id, const QString& name, const QString& parent,
                      const QString& webShow, QString sortOrd);

    plat::Connection& connection_;
    SharedState& shared_;
    WindowRights& rights_;
    ScratchData& scratch_;
    Controls ui_;
    CategoryTree& tree_;
    MinorCategoryGrid& grid_;
    QWidget* window_;
    TCategoryDialog* formTopItem_ = nullptr;
    TCategoryDialog* formHiItem_ = nullptr;
};

} // namespace app
