#include "CategoryTree.h"

#include "DataObjects.h"
#include "ItemTreeFind.h"
#include "MinorCategoryGrid.h"
#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/Columns.h"
#include "data/CategoryStatements.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"
#include "platform/core/Errors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Skin.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringBuilder>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace app {

namespace col = appdata::col;

using appdata::bindStatement;

namespace {

// "code,name" from the first two columns of the current row; a null reads as "".
QString nodeText(const plat::ClientDataSet& ds) {
    // Built in one allocation: the tree fill makes one per node.
    return ds.fieldText(0) % QLatin1Char(',') % ds.fieldText(1);
}

// The same from a row as it was fetched.
QString nodeText(const plat::FetchedRows& rows, int row) {
    return plat::valueToText(rows.value(row, 0)) % QLatin1Char(',') % plat::valueToText(rows.value(row, 1));
}

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QTreeWidgetItem* selectedNode(QTreeWidget* tree) {
    const QList<QTreeWidgetItem*> sel = tree->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

// The tree's mouse as the window expects it: a left press selects the node under the
// pointer or toggles it on its expand button and leaves the selection alone on empty
// space; the left release is the click, wherever it lands; a right press never changes
// the selection (the context-menu event that follows it brings up the pop-up menu).
class TreeMouse : public QObject {
public:
    TreeMouse(QTreeWidget* tree, std::function<void()> click)
        : QObject(tree), tree_(tree), click_(std::move(click)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) press(me->position().toPoint(), e->type() == QEvent::MouseButtonDblClick);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton) click_();
            return true;
        }
        case QEvent::MouseMove:
            return true;   // no drag selection
        default:
            return false;
        }
    }

private:
    void press(const QPoint& pos, bool doubleClick) {
        QTreeWidgetItem* item = tree_->itemAt(pos);
        if (!item) return;
        const QRect r = tree_->visualItemRect(item);
        if (pos.x() < r.x()) {
            // Indentation: only the band just left of the node is its expand button.
            if (pos.x() >= r.x() - tree_->indentation() && item->childCount() > 0)
                item->setExpanded(!item->isExpanded());
            return;
        }
        tree_->setCurrentItem(item);
        if (doubleClick && item->childCount() > 0) item->setExpanded(!item->isExpanded());
    }

    QTreeWidget* tree_;
    std::function<void()> click_;
};

// The tree's one column is as wide as its widest node shown, and no narrower than the tree:
// a long node text scrolls sideways rather than being cut with "…", and a selection spans
// the whole row. A text's width is first reckoned from its characters' advances (a fill
// measures thousands); the delegate then sizes a few of those that come to the widest.
void fitColumn(QTreeWidget* tree) {
    const QFontMetrics fm(tree->font());
    QHash<char16_t, int> advances;
    struct Node {
        QTreeWidgetItem* item;
        int level, reckoned;
    };
    QList<Node> nodes;
    int widest = 0;
    const auto reckon = [&](QTreeWidgetItem* item, int level) {
        int w = tree->indentation() * (level + 1);
        for (QChar c : item->text(0)) {
            auto at = advances.find(c.unicode());
            if (at == advances.end()) at = advances.insert(c.unicode(), fm.horizontalAdvance(c));
            w += *at;
        }
        nodes.append({item, level, w});
        widest = qMax(widest, w);
    };
    for (int i = 0, n = tree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        reckon(root, 0);
        if (root->isExpanded())
            for (int j = 0, m = root->childCount(); j < m; ++j) reckon(root->child(j), 1);
    }
    int width = 0, sized = 0;
    for (const Node& n : std::as_const(nodes)) {
        if (n.reckoned < widest - 2) continue;
        width = qMax(width, tree->indentation() * (n.level + 1) +
                                tree->sizeHintForIndex(tree->indexFromItem(n.item)).width());
        if (++sized == 8) break;   // more are ties of the same width
    }
    // The stretched column fills the tree and grows past it to this width.
    tree->header()->setMinimumSectionSize(qMax(width, 1));
}

} // namespace

CategoryTree::CategoryTree(plat::Connection& connection, SharedState& shared, Controls controls,
                           MinorCategoryGrid& grid, QWidget* window)
    : QObject(window), shared_(shared), ui_(controls), grid_(grid), window_(window),
      SQLQuery4(dataobj::query(connection, "SQLQuery4", window)),
      DataSetProvider1(dataobj::provider(*SQLQuery4, "DataSetProvider1", window)),
      ClientDataSet1(dataobj::dataSet(DataSetProvider1, "ClientDataSet1", window)),
      SQLQuery2(dataobj::query(connection, "SQLQuery2", window)),
      DataSetProvider2(dataobj::provider(*SQLQuery2, "DataSetProvider2", window)),
      ClientDataSet2(dataobj::dataSet(DataSetProvider2, "ClientDataSet2", window)),
      ImageList1(new plat::ImageList(QSize(16, 16), Qt::white, window)) {
    // The one 16 by 16 picture every node shows, a small folder on white.
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    ImageList1->add([](QPainter& p) {
        p.setPen(QColor(0x80, 0x60, 0x10));
        p.setBrush(QColor(0xF0, 0xC8, 0x50));
        p.drawRect(1, 3, 6, 2);
        p.drawRect(1, 5, 13, 8);
    });
    // Arial 14, skinned scroll bars hidden until needed.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(14);
    ui_.tree->setFont(arial);
    plat::Skin::setElement(ui_.tree->horizontalScrollBar(), QStringLiteral("hscrollbar"));
    plat::Skin::setElement(ui_.tree->verticalScrollBar(), QStringLiteral("vscrollbar"));
    SetupTree();
}

void CategoryTree::SetupTree() {
    QTreeWidget* tree = ui_.tree;
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setFocusPolicy(Qt::ClickFocus);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    tree->setExpandsOnDoubleClick(false);   // the mouse filter toggles on double click itself
    tree->setUniformRowHeights(true);       // fast layout of many nodes
    tree->setSortingEnabled(false);
    tree->setHeaderHidden(true);
    tree->setIconSize(QSize(16, 16));
    tree->header()->setStretchLastSection(true);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(tree, &QTreeWidget::itemExpanded, tree, [tree] { fitColumn(tree); });
    connect(tree, &QTreeWidget::itemCollapsed, tree, [tree] { fitColumn(tree); });
    tree->viewport()->installEventFilter(new TreeMouse(
        tree, [this] { plat::guarded(window_, [this] { bsSkinTreeView1Click(); }); }));
    new CategoryFind(window_, tree, [this] { plat::guarded(window_, [this] { bsSkinTreeView1Click(); }); });

    // The typed text is used as typed: no completion may change it behind the user.
    QComboBox* combo = ui_.departments;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    const auto change = [this] { plat::guarded(window_, [this] { ComboBox3Change(); }); };
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, change);
    connect(combo, &QComboBox::activated, this, change);
}

void CategoryTree::FillDepartments() {
    bindStatement(*ClientDataSet1, catsql::Departments).open();
    QStringList entries;
    if (ClientDataSet1->recordCount() > 0) {
        for (ClientDataSet1->first(); !ClientDataSet1->eof(); ClientDataSet1->next())
            entries.append(nodeText(*ClientDataSet1));
    }
    QComboBox* combo = ui_.departments;
    const QSignalBlocker quiet(combo);   // the system's own selection is no change of the user
    combo->addItems(entries);
    if (combo->count() > 0) combo->setCurrentIndex(0);
}

void CategoryTree::FillCategoryTree(const std::optional<QString>& department) {
    const WaitCursor wait;
    QTreeWidget* tree = ui_.tree;
    tree->clear();
    const auto fit = qScopeGuard([tree] { fitColumn(tree); });   // whatever the fill got to

    if (department)
        bindStatement(*ClientDataSet1, catsql::TopItemsOfDepartment, {{col::PdDepId, *department}}).open();
    else
        bindStatement(*ClientDataSet1, catsql::TopItems).open();
    if (ClientDataSet1->recordCount() == 0) return;

    // The children of all roots in one read, whatever their number: over a network each
    // read is a round trip. Each root's rows keep the order they came in. The nodes are made
    // part by part as the rows arrive, the roots with the first part, while the server sends
    // the next part; nodes are built detached and handed to the tree in one call.
    const QIcon icon = ImageList1->icon(0);
    QList<QTreeWidgetItem*> roots;
    QHash<QString, QTreeWidgetItem*> firstRootOf;          // takes the children of its code
    QList<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> seconds;   // a second root of a code, and the first
    QList<QTreeWidgetItem*> strays;   // rows of a root that another workstation added between the two reads
    // Whatever the tree does not take is freed, every node when reading a row fails.
    const auto freeLeft = qScopeGuard([&] {
        qDeleteAll(roots);   // with the children they took
        qDeleteAll(strays);
    });
    bool rootsMade = false;
    const auto makeRoots = [&] {
        rootsMade = true;
        roots.reserve(ClientDataSet1->recordCount());
        firstRootOf.reserve(ClientDataSet1->recordCount());
        for (ClientDataSet1->first(); !ClientDataSet1->eof(); ClientDataSet1->next()) {
            auto* root = new QTreeWidgetItem(QStringList{nodeText(*ClientDataSet1)});
            root->setIcon(0, icon);
            roots.append(root);
            QTreeWidgetItem*& first = firstRootOf[ClientDataSet1->fieldText(0)];
            if (first) seconds.append(std::make_pair(root, first));
            else first = root;
        }
    };
    const auto eachPart = [&](const plat::FetchedRows& part) {
        if (!rootsMade) makeRoots();
        const int rootColumn = plat::columnIndex(part.columns, catsql::RootItemIdColumn);
        if (rootColumn < 0) throw plat::PlatformError(QStringLiteral("ClientDataSet2: Field '%1' not found").arg(catsql::RootItemIdColumn));
        for (int row = 0; row < part.size(); ++row) {
            auto* child = new QTreeWidgetItem(QStringList{nodeText(part, row)});
            child->setIcon(0, icon);
            if (QTreeWidgetItem* root = firstRootOf.value(plat::valueToText(part.value(row, rootColumn)))) root->addChild(child);
            else strays.append(child);
        }
    };
    if (department)
        bindStatement(*ClientDataSet2, catsql::HiItemsOfTopItemsOfDepartment, {{col::PdDepId, *department}})
            .open(eachPart);
    else
        bindStatement(*ClientDataSet2, catsql::HiItemsOfTopItems).open(eachPart);
    if (!rootsMade) makeRoots();
    for (const auto& [second, first] : std::as_const(seconds)) {
        QList<QTreeWidgetItem*> copies;
        copies.reserve(first->childCount());
        for (int c = 0; c < first->childCount(); ++c) copies.append(first->child(c)->clone());
        second->addChildren(copies);
    }

    // Each root goes in ahead of the ones before it, so the descending rows end up ascending.
    std::reverse(roots.begin(), roots.end());
    tree->insertTopLevelItems(0, roots);
    roots.clear();
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
}

void CategoryTree::ComboBox3Change() {
    FillCategoryTree(CodeOf(ui_.departments->currentText()));
}

void CategoryTree::bsSkinTreeView1Click() {
    QTreeWidgetItem* node = selectedNode(ui_.tree);
    if (!node) return;
    // Another mid category replaces the grid's rows and a major category locks the grid:
    // either way an edit in progress is posted first; when its post is refused, the old node
    // stays selected.
    if (!grid_.postPending([this] { keepOldSelection(); })) return;
    const QString text = node->text(0);
    shared_.SelLevel = node->parent() ? 1 : 0;
    grid_.enableFor(shared_.SelLevel == 1);
    ui_.selection->setText(text);
    ui_.selection->adjustSize();   // the label is as wide as its text, however long
    if (shared_.SelLevel == 0) {
        shared_.SelTopItemId = CodeOf(text);
        shared_.SelNodeText = text;
        return;
    }
    shared_.SelGrpId = CodeOf(text);
    shared_.SelNodeText = text;
    shared_.SelParentTopItemId = CodeOf(node->parent()->text(0));
    grid_.showMidCategory(CodeOf(text));
}

void CategoryTree::keepOldSelection() {
    for (QTreeWidgetItem* item : ui_.tree->findItems(shared_.SelNodeText, Qt::MatchExactly | Qt::MatchRecursive))
        if ((item->parent() != nullptr) == (shared_.SelLevel == 1)) {
            ui_.tree->setCurrentItem(item);
            return;
        }
}

} // namespace app
