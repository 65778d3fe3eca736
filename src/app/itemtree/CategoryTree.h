#pragma once
// The category tree: the department drop-down, the tree of major and mid categories and its
// click, which chooses the minor categories the grid shows.
#include <QObject>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QTreeWidget;
namespace plat { class ClientDataSet; class Connection; class ImageList; class Provider; class SqlQuery; }

namespace app {

class MinorCategoryGrid;
struct SharedState;

class CategoryTree : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* departments;   // ComboBox3
        QTreeWidget* tree;        // bsSkinTreeView1
        QLabel* selection;        // bsSkinStdLabel1: "code,name" of the node clicked last
    };
    // The data objects are the window's, named as its description names them.
    CategoryTree(plat::Connection& connection, SharedState& shared, Controls controls, MinorCategoryGrid& grid,
                 QWidget* window);

    void FillDepartments();    // the department drop-down from prod_depart
    void FillCategoryTree(const std::optional<QString>& department = std::nullopt);   // roots and children, all or one department's
    void ComboBox3Change();    // a department chosen or typed: its tree
    void bsSkinTreeView1Click();   // a node selected: the label, the shared state, the grid of a mid category

private:
    void SetupTree();          // click semantics, the find, the drop-down's typing
    void keepOldSelection();   // the node of the shared state selected again

    SharedState& shared_;
    Controls ui_;
    MinorCategoryGrid& grid_;
    QWidget* window_;
    plat::SqlQuery* SQLQuery4;
    plat::Provider* DataSetProvider1;
    plat::ClientDataSet* ClientDataSet1;
    plat::SqlQuery* SQLQuery2;
    plat::Provider* DataSetProvider2;
    plat::ClientDataSet* ClientDataSet2;
    plat::ImageList* ImageList1;   // the one node picture
};

} // namespace app
