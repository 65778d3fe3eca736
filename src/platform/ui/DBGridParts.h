#pragma once
// The grid's parts beside the view: the selection that lets a move leave its row first, the
// in-place editors and the cells' painting, and the titles' header.
#include "DBGrid.h"

#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTextOption>
#include <memory>
#include <unordered_map>

namespace plat {

namespace grid {

// The text an in-place editor holds.
QString editorText(QWidget* editor);

// Cell texts laid out once and drawn again from the layout. The style lays out each cell's
// text up to five times per paint (its size for each of three element rectangles, its eliding,
// its drawing), shaping it anew every time; a grid repeats few texts per column (flags,
// rates, zeros), and a repaint draws the same texts again.
class CellTexts {
public:
    struct Text {
        QTextLayout layout;
        QSize bounds;          // the layout's bounding size, as the style rounds it
        qreal naturalWidth = 0;
        int lines = 0;
    };

    const Text& get(const QString& text, const QFont& font, const QTextOption& option, int width);

    void clear() { texts_.clear(); }

private:
    struct Key {
        QString text;
        int width;
        int option;
        bool operator==(const Key& o) const { return width == o.width && option == o.option && text == o.text; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return qHash(k.text) ^ (size_t(k.width) * 31 + size_t(k.option)); }
    };
    QFont font_;
    std::unordered_map<Key, std::unique_ptr<Text>, KeyHash> texts_;
};

// The titles' header, whose size hint waits for a change of what it measures.
QHeaderView* newTitleHeader(QWidget* parent);

} // namespace grid

// Every move of the current cell passes here first, so that leaving a row posts it
// (or, when the post is refused, the move does not happen) whatever caused the move.
class DBGridSelection : public QItemSelectionModel {
public:
    DBGridSelection(QAbstractItemModel* model, DBGrid* grid) : QItemSelectionModel(model, grid), grid_(grid) {}
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        const QModelIndex to = grid_->beforeMove(index);
        if (index.isValid() && !to.isValid()) return;
        QItemSelectionModel::setCurrentIndex(to, command);
    }

private:
    DBGrid* grid_;
};

// In-place editors: a line edit, or an editable drop-down for a column with a pick list.
// Their keys go to the grid's commands before the editor sees them.
class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(DBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override;
    // The style's own drawing, its text drawn from a kept layout where that gives the same
    // pixels: a single line that fits, in a cell without focus frame, editor, icon or check.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // A new record set brings new texts; the old ones would only take room.
    void forgetTexts() { texts_.clear(); }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    DBGrid* grid_;
    mutable grid::CellTexts texts_;
};

} // namespace plat
