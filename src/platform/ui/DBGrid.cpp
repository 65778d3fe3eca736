// The data grid as a view: its data source, the moves of its current cell and the posts they
// bring, the one key map, the write of an editor's text and the repaints it saves. Its editors,
// cell painting and titles' header are in DBGridParts.cpp.
#include "DBGrid.h"
#include "DBGridParts.h"

#include "Guard.h"
#include "Messages.h"
#include "Skin.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

namespace plat {

namespace {

bool isEditing(const ClientDataSet* c) {
    return c->state() == ClientDataSet::State::Edit || c->state() == ClientDataSet::State::Insert;
}

// A changed character from OnKeyPress becomes the key it stands for.
int keyOfChar(QChar ch, int fallback) {
    switch (ch.unicode()) {
    case '\r': return Qt::Key_Return;
    case '\t': return Qt::Key_Tab;
    case 0x1b: return Qt::Key_Escape;
    case '\b': return Qt::Key_Backspace;
    default: return ch.isPrint() ? Qt::Key_unknown : fallback;
    }
}

// What a key means to the grid. The open editor keeps the keys of text editing for
// itself (a pick list also its list's keys); whatever it does not take comes up to the grid.
enum class GridCommand { None, Commit, Cancel, Insert, Delete, Up, Down, Next, Back, Page, Type };

GridCommand commandOf(const QKeyEvent* e, bool inEditor, bool pickList, bool listOpen) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The window turns Enter into a Tab (OnKeyPress); keep it from the dialog's buttons.
        return listOpen ? GridCommand::None : GridCommand::Commit;
    case Qt::Key_Escape:
        return listOpen ? GridCommand::None : GridCommand::Cancel;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return e->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier) ? GridCommand::Next : GridCommand::Back;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt+Down opens a pick list; the grid leaves Ctrl and Alt arrows to the view.
        if (inEditor ? (alt && pickList) || listOpen : ctrl || alt) return GridCommand::None;
        return e->key() == Qt::Key_Down ? GridCommand::Down : GridCommand::Up;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return inEditor && !listOpen ? GridCommand::Page : GridCommand::None;
    case Qt::Key_Insert:
        return !inEditor && !ctrl && !alt && !(mods & Qt::ShiftModifier) ? GridCommand::Insert : GridCommand::None;
    case Qt::Key_Delete:
        return ctrl ? GridCommand::Delete : GridCommand::None;
    default:
        if (!inEditor && !e->text().isEmpty() && e->text().at(0).isPrint() && !ctrl && !alt) return GridCommand::Type;
        return GridCommand::None;
    }
}

} // namespace

using grid::editorText;

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(grid::newTitleHeader(this));
    delegate_ = new DBGridDelegate(this);
    setItemDelegate(delegate_);
    setEditTriggers(DoubleClicked | AnyKeyPressed | EditKeyPressed);
    // Single cells: a title click then never selects (or moves to) a column.
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(17);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    // The corner button (select all) is hidden with the row header; a screen reader still
    // finds it.
    if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->setAccessibleName(QStringLiteral("全選"));
    Skin::setElement(this, QStringLiteral("grid"));
    // sectionClicked is not raised when the press started a resize.
    // The open editor's text goes into the row first, so the handler sees what was typed.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (!commitEditor()) return;
        if (OnTitleClick) guarded(this, [&] { OnTitleClick(section); });
    });
}

DBGrid::~DBGrid() {
    for (const auto& c : links_) disconnect(c);
    if (ds_) ds_->Guard = nullptr;
}

ClientDataSet* DBGrid::dataSet() const { return ds_ ? ds_->dataSet() : nullptr; }

bool DBGrid::active() const { return ds_ && ds_->dataSet() && ds_->dataSet()->isActive(); }

QString DBGrid::deleteQuestion() { return QStringLiteral("要刪除這筆資料嗎?"); }

void DBGrid::setDataSource(DataSource* ds) {
    for (const auto& c : links_) disconnect(c);
    links_.clear();
    if (editor_) QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
    if (ds_) ds_->Guard = nullptr;
    ds_ = ds;
    QItemSelectionModel* old = selectionModel();
    setModel(ds);
    QItemSelectionModel* made = selectionModel();
    if (ds) setSelectionModel(new DBGridSelection(ds, this));
    if (made && made != selectionModel()) made->deleteLater();
    if (old && old != made) old->deleteLater();
    if (!ds) return;
    // The titles show no selection, so they need not follow it: on the grid's selection each
    // move of the current cell repainted the current column's title.
    if (titleSelection_) titleSelection_->deleteLater();
    titleSelection_ = new QItemSelectionModel(ds, horizontalHeader());
    horizontalHeader()->setSelectionModel(titleSelection_);
    // What the record set refuses of a typed text is shown like any handler's error.
    ds->Guard = [this](const std::function<void()>& write) { return guarded(this, write); };
    ClientDataSet* c = ds->dataSet();
    links_ << connect(c, &ClientDataSet::currentChanged, this, [this] { syncToDataSet(); });
    links_ << connect(c, &ClientDataSet::rowInserted, this, [this] { syncToDataSet(); });
    links_ << connect(c, &ClientDataSet::rowRemoved, this, [this] { syncToDataSet(); });
    // A change of state alone changes no cell: what a post changed comes as the row's change.
    links_ << connect(c, &ClientDataSet::stateChanged, this, [this] { syncToDataSet(); });
    links_ << connect(c, &ClientDataSet::dataReset, this, [this] {
        applyColumnWidths();
        syncToDataSet();
    });
    links_ << connect(ds, &QAbstractItemModel::modelReset, this, [this] {
        delegate_->forgetTexts();
        applyColumnWidths();
    });
    links_ << connect(ds, &QAbstractItemModel::columnsInserted, this, [this] { applyColumnWidths(); });
    applyColumnWidths();
    syncToDataSet();
}

void DBGrid::applyColumnWidths() {
    if (!ds_) return;
    const auto& cols = ds_->columns();
    for (int i = 0; i < cols.size() && i < ds_->columnCount(); ++i) setColumnWidth(i, cols[i].width);
}

int DBGrid::currentColumn() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : curCol_;
}

void DBGrid::setCurrentColumn(int column) {
    if (!ds_ || column < 0 || column >= ds_->columnCount()) return;
    curCol_ = column;
    const QModelIndex i = currentIndex();
    if (i.isValid() && i.column() != column) setCurrentIndex(ds_->index(i.row(), column));
}

QString DBGrid::currentFieldName() const {
    if (!ds_) return {};
    const int col = currentColumn();
    if (col < 0 || col >= ds_->columns().size()) return {};
    return ds_->columns().at(col).field;
}

void DBGrid::syncToDataSet() {
    if (!ds_) return;
    ClientDataSet* c = dataSet();
    const int rows = ds_->rowCount();
    if (!c->isActive() || rows == 0 || ds_->columnCount() == 0) return;
    const int r = c->recNo();
    if (r < 0 || r >= rows) return;
    const int col = qBound(0, curCol_, ds_->columnCount() - 1);
    const QModelIndex idx = ds_->index(r, col);
    if (currentIndex() == idx) return;
    // An editor left on another row belongs to a row the record set has already left.
    if (editor_ && editorIndex_.row() != r) QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
    syncing_ = true;
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
    scrollTo(idx);
}

QModelIndex DBGrid::beforeMove(const QModelIndex& to) {
    if (syncing_ || !ds_ || !to.isValid()) return to;
    const QModelIndex from = currentIndex();
    if (editor_ && from != to && !commitEditor()) return {};
    ClientDataSet* c = dataSet();
    if (!c->isActive()) return to;
    int target = to.row();
    const int cur = c->recNo();
    if (target == cur) return to;
    const bool wasInsert = c->state() == ClientDataSet::State::Insert;
    bool cancelled = false;
    const bool left = guarded(this, [&] {
        if (!isEditing(c)) return;
        if (c->modified()) {
            c->post();
        } else {
            cancelled = true;
            c->cancel();
        }
    });
    if (!left) {
        syncToDataSet();
        return {};
    }
    if (cancelled && wasInsert && target > cur) --target;   // the abandoned row is gone
    target = qMin(target, ds_->rowCount() - 1);
    if (target < 0) return {};
    if (!guarded(this, [&] { c->moveTo(target); })) {
        syncToDataSet();
        return {};
    }
    return ds_->index(target, to.column());
}

void DBGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // The view repaints its whole viewport for any range; a post changes one row, so the
    // row's cells are repainted one by one and the others keep their painting.
    if (!topLeft.isValid() || topLeft.row() != bottomRight.row() || topLeft.parent() != bottomRight.parent()) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    for (int col = topLeft.column(); col <= bottomRight.column(); ++col) {
        const QModelIndex cell = topLeft.siblingAtColumn(col);
        QTableView::dataChanged(cell, cell, roles);
    }
}

// Qt repaints the whole view when it gains or loses the focus, which every in-place editor
// takes and gives back. Only the current cell is painted differently with the focus, so it
// and the frame are all that need repainting (not the skinned scroll bars).
void DBGrid::withoutWholeRepaint(const std::function<void()>& focusChange) {
    QWidget* vp = viewport();
    if (!updatesEnabled() || !vp->updatesEnabled()) {
        focusChange();
        return;
    }
    setAttribute(Qt::WA_UpdatesDisabled, true);
    vp->setAttribute(Qt::WA_UpdatesDisabled, true);
    focusChange();
    vp->setAttribute(Qt::WA_UpdatesDisabled, false);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    // The frame alone: the viewport, headers and scroll bars are children of their own.
    QRegion frame(rect());
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) frame -= child->geometry();
    if (!frame.isEmpty()) update(frame);
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) vp->update(visualRect(cur));
}

// Every editor shown or hidden asks the viewport for a layout, which the scroll area
// answers by laying out and raising its scroll bars, so both repaint on every edit. Nothing
// of that layout depends on what the viewport holds (its size and the scroll ranges reach
// the scroll area on their own), so the request goes no further.
bool DBGrid::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) return true;
    return QTableView::viewportEvent(e);
}

// Each layout of the view raises the scroll bars' boxes, and a raise repaints the whole box
// even when nothing moved: every open of the record set repainted both scroll bars. A new
// range or position repaints a bar on its own; a box that moved, changed size or came or
// went is repainted here.
void DBGrid::withoutRaisedBars(const std::function<void()>& layout) {
    struct Box {
        QWidget* w;
        QRect geometry;
        bool visible;
        bool disabled;
    };
    Box boxes[2];
    const QScrollBar* bars[2] = {horizontalScrollBar(), verticalScrollBar()};
    for (int i = 0; i < 2; ++i) {
        QWidget* w = bars[i]->parentWidget();
        boxes[i] = {w, w->geometry(), w->isVisible(), w->testAttribute(Qt::WA_UpdatesDisabled)};
        w->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    layout();
    for (const Box& b : boxes) {
        b.w->setAttribute(Qt::WA_UpdatesDisabled, b.disabled);
        if (b.w->geometry() == b.geometry && b.w->isVisible() == b.visible) continue;
        update(b.geometry);
        b.w->update();
    }
}

void DBGrid::updateGeometries() {
    // Hidden, the headers' and bars' places wait for the show, which lays them out once in
    // the grid's final size and style; the titles are not measured for a layout nobody sees.
    if (!isVisible()) {
        geometriesPending_ = true;
        return;
    }
    geometriesPending_ = false;
    withoutRaisedBars([this] { QTableView::updateGeometries(); });
}

void DBGrid::showEvent(QShowEvent* e) {
    QTableView::showEvent(e);
    if (geometriesPending_) updateGeometries();
}

bool DBGrid::event(QEvent* e) {
    if (e->type() != QEvent::LayoutRequest) return QTableView::event(e);
    bool done = false;
    withoutRaisedBars([&] { done = QTableView::event(e); });
    return done;
}

void DBGrid::focusInEvent(QFocusEvent* e) {
    withoutWholeRepaint([&] { QTableView::focusInEvent(e); });
}

void DBGrid::focusOutEvent(QFocusEvent* e) {
    withoutWholeRepaint([&] { QTableView::focusOutEvent(e); });
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (current.isValid()) curCol_ = current.column();
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The view moves its current cell off a row that goes; the record set has already chosen
    // its current row, which the grid shows once the row is gone, so the view's move must not
    // move the record set.
    const bool was = syncing_;
    syncing_ = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
    syncing_ = was;
}

bool DBGrid::startEdit(int row) {
    return guarded(this, [&] {
        ClientDataSet* c = dataSet();
        if (!c->isActive()) return;
        if (c->recNo() != row) c->moveTo(row);
        if (c->state() == ClientDataSet::State::Browse) c->edit();
    });
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool opens = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (ds_ && index.isValid() && opens && !editor_ && (ds_->flags(index) & Qt::ItemIsEditable)) {
        if (!startEdit(index.row())) return false;
    }
    openingEditor_ = true;
    const bool r = QTableView::edit(index, trigger, event);
    openingEditor_ = false;
    return r;
}

void DBGrid::editorOpened(QWidget* editor, const QModelIndex& index) {
    editor_ = editor;
    editorIndex_ = index;
}

void DBGrid::editorClosed(QWidget* editor) {
    if (editor_ == editor) {
        editor_ = nullptr;
        editorIndex_ = QPersistentModelIndex();
        setRefused(false, {});
    }
}

bool DBGrid::writeEditor(QWidget* ed) {
    if (writing_) return false;
    const QString text = editorText(ed);
    if (refused_ && text == refusedText_) return false;
    // An editor left on a closed record set or a row that is gone has nowhere to write: it
    // just closes.
    writing_ = true;
    const bool refused = active() && editorIndex_.isValid() && !ds_->setData(editorIndex_, text, Qt::EditRole);
    writing_ = false;
    setRefused(refused, text);
    return !refused;
}

namespace {

// Input the user gave the grid's window: a key or a press, from the window system.
class NextAttempt : public QObject {
public:
    NextAttempt(QWidget* window, std::function<void()> seen) : window_(window), seen_(std::move(seen)) {}

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress) && e->spontaneous())
            if (auto* w = qobject_cast<QWidget*>(obj); w && window_ && w->window() == window_) seen_();
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> seen_;
};

} // namespace

void DBGrid::setRefused(bool refused, const QString& text) {
    refused_ = refused;
    refusedText_ = refused ? text : QString();
    if (refused && !nextAttempt_) {
        nextAttempt_ = new NextAttempt(window(), [this] { setRefused(false, {}); });
        nextAttempt_->setParent(this);
        qApp->installEventFilter(nextAttempt_);
    } else if (!refused && nextAttempt_) {
        QObject* watcher = nextAttempt_;
        nextAttempt_ = nullptr;
        qApp->removeEventFilter(watcher);
        watcher->deleteLater();   // may be inside its own filter
    }
}

bool DBGrid::refusalShown() const {
    return editor_ && refused_ && editorText(editor_.data()) == refusedText_;
}

bool DBGrid::commitEditor() {
    QWidget* ed = editor_.data();
    if (!ed) return true;
    if (!writeEditor(ed)) {
        if (editor_ == ed) ed->setFocus();
        return false;
    }
    if (editor_ == ed) QTableView::closeEditor(ed, QAbstractItemDelegate::NoHint);
    return true;
}

void DBGrid::commitData(QWidget* editor) {
    if (!editor || editor != editor_) {
        QTableView::commitData(editor);
        return;
    }
    keepEditor_ = !writeEditor(editor);
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor && editor == editor_ && keepEditor_) {
        keepEditor_ = false;
        return;
    }
    keepEditor_ = false;
    QTableView::closeEditor(editor, hint);
}

void DBGrid::cancelEditing() {
    if (editor_) QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
    if (!active()) return;
    ClientDataSet* c = dataSet();
    if (isEditing(c)) guarded(this, [&] { c->cancel(); });
    syncToDataSet();
}

bool DBGrid::typedKey(QChar& ch) {
    if (!OnKeyPress) return true;
    const bool ok = guarded(this, [&] { OnKeyPress(ch); });
    return ok && !ch.isNull();
}

void DBGrid::appendRow() {
    if (!active()) return;
    ClientDataSet* c = dataSet();
    // A new row nobody typed into yet is not followed by another one.
    if (c->state() == ClientDataSet::State::Insert && !c->modified() && c->recNo() == ds_->rowCount() - 1) return;
    guarded(this, [&] { c->append(); });
}

void DBGrid::moveRow(int delta) {
    if (!active()) return;
    const int rows = ds_->rowCount();
    const int r = currentIndex().isValid() ? currentIndex().row() : dataSet()->recNo();
    if (delta > 0 && (r < 0 || r >= rows - 1)) {
        appendRow();
        return;
    }
    if (r < 0) return;
    const int t = qBound(0, r + delta, rows - 1);
    if (t != r) setCurrentIndex(ds_->index(t, currentColumn()));
}

void DBGrid::moveColumn(bool forward) {
    if (!active() || ds_->rowCount() == 0) return;
    const int cols = ds_->columnCount();
    const int c = currentColumn();
    const int r = currentIndex().isValid() ? currentIndex().row() : dataSet()->recNo();
    if (forward) {
        if (c < cols - 1) {
            setCurrentIndex(ds_->index(r, c + 1));
        } else if (r < ds_->rowCount() - 1) {
            setCurrentIndex(ds_->index(r + 1, 0));
        } else {
            const int before = ds_->rowCount();
            appendRow();
            if (ds_->rowCount() > before) setCurrentColumn(0);
        }
    } else {
        if (c > 0)
            setCurrentIndex(ds_->index(r, c - 1));
        else if (r > 0)
            setCurrentIndex(ds_->index(r - 1, cols - 1));
    }
}

void DBGrid::deleteCurrent() {
    // No row, nothing to delete: neither a question nor the record set's refusal.
    if (!active() || ds_->rowCount() == 0) return;
    if (editor_) QTableView::closeEditor(editor_, QAbstractItemDelegate::NoHint);
    if (!Messages::instance().confirm(this, deleteQuestion())) return;
    guarded(this, [&] { dataSet()->remove(); });
    syncToDataSet();
}

bool DBGrid::gridKey(QObject* receiver, QKeyEvent* e) {
    const bool inEditor = receiver != this;
    const QString text = e->text();
    // OnKeyPress sees each typed character once: not again when the editor it opens gets it,
    // nor when it comes back changed into the key it stands for.
    if (!text.isEmpty() && !openingEditor_ && !forwarding_) {
        const QChar orig = text.at(0);
        QChar ch = orig;
        if (!typedKey(ch)) return true;
        if (ch != orig) {
            QKeyEvent changed(QEvent::KeyPress, keyOfChar(ch, e->key()), e->modifiers(), QString(ch));
            forwarding_ = true;
            if (inEditor) QCoreApplication::sendEvent(receiver, &changed);
            else keyPressEvent(&changed);
            forwarding_ = false;
            return true;
        }
    }
    auto* combo = inEditor ? qobject_cast<QComboBox*>(editor_.data()) : nullptr;
    const GridCommand command = commandOf(e, inEditor, combo != nullptr, combo && combo->view()->isVisible());
    switch (command) {
    case GridCommand::None:
        return false;
    case GridCommand::Commit:
        commitEditor();
        return true;
    case GridCommand::Cancel:
        cancelEditing();
        return true;
    case GridCommand::Insert:
        if (active() && commitEditor()) guarded(this, [&] { dataSet()->insert(); });
        return true;
    case GridCommand::Delete:
        deleteCurrent();
        return true;
    case GridCommand::Up:
    case GridCommand::Down:
        if (commitEditor()) moveRow(command == GridCommand::Down ? 1 : -1);
        return true;
    case GridCommand::Next:
    case GridCommand::Back:
        if (commitEditor()) moveColumn(command == GridCommand::Next);
        return true;
    case GridCommand::Page:
        if (commitEditor()) QTableView::keyPressEvent(e);
        return true;
    case GridCommand::Type:
        // No rows, no cell to type into: the edit starts a new row first, which gives it one.
        if (!currentIndex().isValid() && active() && ds_->rowCount() == 0 && guarded(this, [&] { dataSet()->edit(); }))
            syncToDataSet();
        if (currentIndex().isValid()) edit(currentIndex(), AnyKeyPressed, e);
        return true;
    }
    return false;
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    if (ds_ && gridKey(this, e))
        e->accept();
    else
        QTableView::keyPressEvent(e);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* e) {
    QTableView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !ds_ || !OnCellClick) return;
    if (!indexAt(e->position().toPoint()).isValid()) return;
    guarded(this, [&] { OnCellClick(); });
}

void DBGrid::contextMenuEvent(QContextMenuEvent* e) {
    if (!popup_) {
        QTableView::contextMenuEvent(e);
        return;
    }
    e->accept();
    if (!commitEditor()) return;   // the menu's commands act on the row with what was typed
    popup_->popup(e->globalPos());
}

} // namespace plat
