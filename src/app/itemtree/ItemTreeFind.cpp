/*
 * Runs a search over a two-level tree from a small overlay field. Shortcuts and the field's own
 * keys lead to open, step or close; step has next pick a match, shows its rank and count, selects
 * the node and runs the click callback. No search position is stored: each step starts from the
 * tree's current selection, so a click elsewhere in the tree moves the starting point.
 */
#include "ItemTreeFind.h"

#include "platform/ui/Skin.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeWidget>

namespace app {

namespace {

const QString NotFound = QStringLiteral("找不到");

} // namespace

CategoryFind::CategoryFind(QWidget* window, QTreeWidget* tree, std::function<void()> click)
    : QFrame(window), tree_(tree), click_(std::move(click)) {
    setObjectName(QStringLiteral("CategoryFind"));
    plat::Skin::setElement(this, QStringLiteral("panel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    auto* caption = new QLabel(QStringLiteral("尋找"), this);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("FindEdit"));
    field_->setAccessibleName(QStringLiteral("尋找分類"));
    field_->setToolTip(QStringLiteral("代號或名稱的一部分; Enter/F3 下一筆, Shift+F3 上一筆, Esc 關閉"));
    plat::Skin::setElement(field_, QStringLiteral("edit"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FindStatus"));
    plat::Skin::setElement(status_, QStringLiteral("stdlabel"));
    row->addWidget(caption);
    row->addWidget(field_, 1);
    row->addWidget(status_);
    // Filtered here, Enter and Escape are consumed before they can travel on to the window; the
    // tree is watched so that the overlay follows its geometry.
    field_->installEventFilter(this);
    tree_->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, status_, &QLabel::clear);
    hide();

    const auto key = [window](const QKeySequence& keys, auto act) {
        // Owned by the window, not by this frame: a shortcut whose parent widget is hidden does
        // not fire, and Ctrl+F must work while the frame is hidden.
        auto* s = new QShortcut(keys, window);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, window, act);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { open(); });
    key(QKeySequence(Qt::Key_F3), [this] { step(true); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { step(false); });
}

bool CategoryFind::matches(const QString& nodeText, const QString& text) {
    if (text.isEmpty()) return false;
    const qsizetype comma = nodeText.indexOf(QLatin1Char(','));
    if (comma < 0) return false;   // every node has one; a text without it is no node
    // For "12,Tea", "1" matches the code and "ea" the name, while "2" and "tea" match nothing: the
    // code counts from its start only, and case matters.
    return QStringView(nodeText).left(comma).startsWith(text) ||
           QStringView(nodeText).mid(comma + 1).contains(text);
}

CategoryFind::Found CategoryFind::next(QTreeWidget* tree, const QString& text, QTreeWidgetItem* from, bool forward) {
    // One walk over the whole tree: the matches in tree order, and where from stands among
    // them (the number of matches before it).
    QList<QTreeWidgetItem*> hits;
    // Stays -1 when from is null or not among the nodes walked.
    qsizetype before = -1;
    const auto visit = [&](QTreeWidgetItem* node) {
        if (node == from) before = hits.size();
        if (matches(node->text(0), text)) hits.append(node);
    };
    for (int i = 0, n = tree->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        visit(root);
        for (int j = 0, m = root->childCount(); j < m; ++j) visit(root->child(j));
    }
    Found f;
    f.count = int(hits.size());
    if (hits.isEmpty()) return f;
    qsizetype at;
    // With matches A, B, C and from on B, before is 1: forward gives 2 (C), back 0 (A). From a
    // non-matching node between A and B, before is also 1, but forward stays at 1 (B).
    if (before < 0) at = forward ? 0 : hits.size() - 1;
    else if (forward) at = before < hits.size() && hits[before] == from ? before + 1 : before;
    else at = before - 1;
    // Wraps both ends: of 3 matches, 3 becomes 0 and -1 becomes 2. The inner addition is needed
    // because % keeps the minus sign.
    at = (at % hits.size() + hits.size()) % hits.size();
    f.node = hits[at];
    f.rank = int(at) + 1;
    return f;
}

void CategoryFind::open() {
    place();
    show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void CategoryFind::step(bool forward) {
    // F3 on a hidden field that still holds text reopens it and searches at once.
    if (!isVisible() || field_->text().isEmpty()) {
        open();
        if (field_->text().isEmpty()) return;
    }
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    const Found f = next(tree_, field_->text(), selected.isEmpty() ? nullptr : selected.first(), forward);
    if (!f.node) {
        status_->setText(NotFound);
        return;
    }
    status_->setText(QStringLiteral("%1/%2").arg(f.rank).arg(f.count));
    if (QTreeWidgetItem* parent = f.node->parent()) parent->setExpanded(true);
    tree_->setCurrentItem(f.node);
    tree_->scrollToItem(f.node, QAbstractItemView::PositionAtCenter);
    // Selecting by code emits no click signal, so the handler is called explicitly, after the
    // selection it works on.
    click_();
}

// The text is kept for the next F3.
void CategoryFind::close() {
    hide();
    tree_->setFocus(Qt::OtherFocusReason);
}

// Over the foot of the tree, as wide as it: the node found is scrolled to the middle.
void CategoryFind::place() {
    const QRect t(tree_->mapTo(parentWidget(), QPoint(0, 0)), tree_->size());
    const int h = sizeHint().height();
    // QRect::bottom() is top + height - 1, hence the + 1: a tree at 100, 300 high, with h 30 puts
    // the frame at 370 to 399.
    setGeometry(t.left(), t.bottom() + 1 - h, t.width(), h);
}

bool CategoryFind::eventFilter(QObject* o, QEvent* e) {
    if (o == tree_) {
        if ((e->type() == QEvent::Resize || e->type() == QEvent::Move) && isVisible()) place();
        return false;
    }
    if (o == field_ && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: step(!(k->modifiers() & Qt::ShiftModifier)); return true;
        default: break;
        }
    }
    return false;
}

} // namespace app
