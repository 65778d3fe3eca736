#pragma once
// Data-aware grid over a DataSource. Every command goes through the record set:
// typing starts an edit, leaving the row posts, Escape cancels, Insert inserts, Down on
// the last row appends, Ctrl+Delete deletes after the grid's own confirmation.
// Errors from the record set are shown through the guard.
#include "platform/recordset/DataSource.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <functional>

class QMenu;

namespace plat {

class DBGridDelegate;

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return ds_; }
    int currentColumn() const;                 // column of the current cell
    void setCurrentColumn(int column);
    QString currentFieldName() const;

    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* popupMenu() const { return popup_; }

    // The open in-place editor (a line edit, or a drop-down for a column with a pick list).
    QWidget* inplaceEditor() const { return editor_.data(); }
    // Writes the open editor's text into the record set and closes it; false (editor kept
    // open) when the record set refused the text.
    bool commitEditor();
    // The open editor holds a text the record set refused, and its box has been shown.
    bool refusalShown() const;

    // The grid's own delete command: asks deleteQuestion(), then deletes the current row.
    void deleteCurrent();
    static QString deleteQuestion();

    // Events the window handles.
    std::function<void()> OnCellClick;          // left button released over a data cell (not its editor)
    std::function<void(int column)> OnTitleClick;  // not at the end of a column resize
    std::function<void(QChar& key)> OnKeyPress; // a character typed; may be changed

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // Qt's own commits (the editor losing the focus) take the one write path too.
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool viewportEvent(QEvent* e) override;
    void updateGeometries() override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class DBGridDelegate;
    friend class DBGridSelection;

    ClientDataSet* dataSet() const;
    bool active() const;
    // Called before the current cell moves; returns the index to move to, or an invalid
    // one when the row cannot be left (its post was refused).
    QModelIndex beforeMove(const QModelIndex& to);
    void syncToDataSet();
    void withoutWholeRepaint(const std::function<void()>& focusChange);
    void withoutRaisedBars(const std::function<void()>& layout);
    void applyColumnWidths();
    bool startEdit(int row);
    void cancelEditing();          // Escape: drop the editor's text and cancel the row
    bool typedKey(QChar& ch);      // runs OnKeyPress; false when the key was swallowed
    // The one key map, for the grid and for its open editor (the receiver): true when the
    // key was the grid's to act on.
    bool gridKey(QObject* receiver, QKeyEvent* e);
    void moveColumn(bool forward);
    void moveRow(int delta);
    void appendRow();
    void editorOpened(QWidget* editor, const QModelIndex& index);
    void editorClosed(QWidget* editor);
    bool writeEditor(QWidget* editor);   // false when refused; the refusal shown once
    void setRefused(bool refused, const QString& text);

    DBGridDelegate* delegate_;
    QPointer<DataSource> ds_;
    QMenu* popup_ = nullptr;
    QPointer<QItemSelectionModel> titleSelection_;
    QPointer<QWidget> editor_;
    QPersistentModelIndex editorIndex_;
    // A refused text is reported once per attempt: the keys and focus changes that follow it
    // (Enter's Tab, the box taking the focus, the release of the click that left the cell)
    // meet it again unchanged. The user's next key or click in the window is a new attempt.
    QString refusedText_;
    bool refused_ = false;
    QObject* nextAttempt_ = nullptr;   // watches for that key or click while refused_
    bool writing_ = false;         // a write's box is up; what its loop delivers waits for it
    bool keepEditor_ = false;      // the refused editor stays open with what was typed
    int curCol_ = 0;
    bool syncing_ = false;
    bool openingEditor_ = false;   // the key that opens an editor already went through OnKeyPress
    bool forwarding_ = false;
    bool geometriesPending_ = false;   // a layout asked for while hidden, done at the next show
    QVector<QMetaObject::Connection> links_;
};

} // namespace plat
