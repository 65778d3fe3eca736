#pragma once
// Major and mid categories for the tree and window benchmarks, and the tree widget the
// peers fill as the window fills its own.
#include "TestDatabase.h"
#include "platform/ui/ScriptedMessages.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <functional>

class QSqlQuery;

namespace benchdata {

constexpr int kChildren = 10;
constexpr int kDepartments = 5;

QString rootCode(int i);

// roots major categories with kChildren mid categories each, kDepartments departments, the
// PUB_PARAM row and the window's SYS_FORMDATA row, on a database with forced writes; a host
// folder with a rights file granting the window everything. Ascii: names without Chinese
// (for Qt's SQL module, which cannot carry code page 950).
struct CategoryFixture {
    enum class Text { Chinese, Ascii };
    TestDatabase db{TestDatabase::Writes::Forced};
    QString host;
    CategoryFixture(int roots, Text text);
};
struct ChineseCategories : CategoryFixture {
    explicit ChineseCategories(int roots) : CategoryFixture(roots, Text::Chinese) {}
};
struct AsciiCategories : CategoryFixture {
    explicit AsciiCategories(int roots) : CategoryFixture(roots, Text::Ascii) {}
};

// For as long as it lives: the connection store names the fixture's database, message boxes
// are answered by script. The window is given the fixture's host folder.
class WindowSetting {
public:
    explicit WindowSetting(const CategoryFixture& fx);
    ~WindowSetting();
    WindowSetting(const WindowSetting&) = delete;
    WindowSetting& operator=(const WindowSetting&) = delete;

private:
    plat::ScriptedMessages msgs_;
};

// A rights file in host granting the window every right.
void writeAllRights(const QString& host);

// The tree holds roots nodes, the last with kChildren below it.
bool filled(const QTreeWidget* tree, int roots);
// The rows of an executed Qt query as node texts ("code,name").
QStringList nodeTexts(QSqlQuery& q);
// The rows of the executed children-of-all-roots query as node texts under their root's code
// (its third column), in the order they came.
QHash<QString, QStringList> childrenByRoot(QSqlQuery& q);

// Fills a tree as the window does: a node per row ("code,name") with a 16 by 16 folder
// icon, roots read in descending order and inserted ascending in one call, the children of
// each root added in one call, then laid out and painted.
class PeerTree {
public:
    explicit PeerTree(QTreeWidget* tree);
    void fill(const QStringList& roots, const std::function<QStringList(const QString& code)>& childrenOf);
    int roots() const { return tree_->topLevelItemCount(); }

private:
    QTreeWidget* tree_;
    QIcon icon_;
};

// The window's tree as a plain widget: Arial 14, the window's size for it, shown.
QTreeWidget* newPlainTree(QSize size);

} // namespace benchdata
