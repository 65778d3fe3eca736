// Department drop-down, category tree fill and the tree's click.
#include "ItemTree.h"
#include "ItemTreeFind.h"
#include "AppTexts.h"
#include "SharedState.h"
#include "data/BindStatement.h"
#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "platform/core/Value.h"
#include "platform/ui/DBGrid.h"
#include "platform/core/Errors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/ImageList.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStringBuilder>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace col = appdata::col;

using appdata::bindStatement;

namespace {

const QString PendingRowText = QStringLiteral(
    "表格中的小類資料尚未存檔, 無法切換分類.\n請修正該筆資料, 或在表格中按 Esc 放棄該筆資料.");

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

void TFormItemTree::SetupTree() {
    QTreeWidget* tree = bsSkinTreeView1();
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
        tree, [this] { plat::guarded(this, [this] { bsSkinTreeView1Click(); }); }));
    new CategoryFind(this, tree, [this] { plat::guarded(this, [this] { bsSkinTreeView1Click(); }); });

    // The typed text is used as typed: no completion may change it behind the user.
    QComboBox* combo = ComboBox3();
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    const auto change = [this] { plat::guarded(this, [this] { ComboBox3Change(); }); };
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, change);
    connect(combo, &QComboBox::activated, this, change);
}

void TFormItemTree::FillDepartments() {
    bindStatement(*ClientDataSet1, catsql::Departments).open();
    QStringList entries;
    if (ClientDataSet1->recordCount() > 0) {
        for (ClientDataSet1->first(); !ClientDataSet1->eof(); ClientDataSet1->next())
            entries.append(nodeText(*ClientDataSet1));
    }
    QComboBox* combo = ComboBox3();
    const QSignalBlocker quiet(combo);   // the system's own selection is no change of the user
    combo->addItems(entries);
    if (combo->count() > 0) combo->setCurrentIndex(0);
}

void TFormItemTree::FillCategoryTree(const std::optional<QString>& department) {
    const WaitCursor wait;
    QTreeWidget* tree = bsSkinTreeView1();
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

void TFormItemTree::ComboBox3Change() {
    FillCategoryTree(CodeOf(ComboBox3()->currentText()));
}

void TFormItemTree::bsSkinTreeView1Click() {
    QTreeWidgetItem* node = selectedNode(bsSkinTreeView1());
    if (!node) return;
    // Another mid category replaces the grid's rows and a major category locks the grid:
    // either way an edit in progress is posted first rather than dropped or stranded; when
    // its post is refused, the old node stays selected.
    if (CDS_PDITEM->isActive()) {
        const auto keepOldSelection = [this] {
            QTreeWidget* tree = bsSkinTreeView1();
            for (QTreeWidgetItem* item : tree->findItems(shared_.SelNodeText, Qt::MatchExactly | Qt::MatchRecursive))
                if ((item->parent() != nullptr) == (shared_.SelLevel == 1)) {
                    tree->setCurrentItem(item);
                    return;
                }
        };
        // The row is the user's own (a failed save takes its row back), so it is neither
        // posted half-right nor dropped: the user is told how to go on.
        bool posted = false;
        try {
            posted = bsSkinDBGrid1()->commitEditor();
            if (posted && CDS_PDITEM->modified()) CDS_PDITEM->post();
        } catch (const plat::Abort&) {
            posted = false;   // the refusal has said why
        } catch (const plat::PlatformError& e) {
            keepOldSelection();
            throw plat::PlatformError(e.text() + QLatin1Char('\n') + PendingRowText);
        } catch (...) {
            keepOldSelection();
            throw;
        }
        if (!posted) {
            keepOldSelection();
            // A text the grid refused has had its box already: one fault, one box.
            if (!bsSkinDBGrid1()->refusalShown()) plat::Messages::instance().warning(this, PendingRowText);
            return;
        }
    }
    const QString text = node->text(0);
    shared_.SelLevel = node->parent() ? 1 : 0;
    bsSkinDBGrid1()->setEnabled(shared_.SelLevel == 1);
    SpeedButton1()->setEnabled(shared_.SelLevel == 1);
    bsSkinStdLabel1()->setText(text);
    bsSkinStdLabel1()->adjustSize();   // the label is as wide as its text, however long
    if (shared_.SelLevel == 0) {
        shared_.SelTopItemId = CodeOf(text);
        shared_.SelNodeText = text;
        return;
    }
    shared_.SelGrpId = CodeOf(text);
    shared_.SelNodeText = text;
    shared_.SelParentTopItemId = CodeOf(node->parent()->text(0));
    bindStatement(*CDS_PDITEM, catsql::ItemsOfHiItem, {{col::PdGrpId, CodeOf(text)}}).open();
}
