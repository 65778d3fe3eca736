#pragma once
// Data-aware grid over a DataSource. Every command goes through the record set:
// typing starts an edit, leaving the row posts, Escape cancels, Insert inserts, Down on
// the last row appends, Ctrl+Delete deletes after the grid's own confirmation.
// Errors from the record set are shown through the guard.
#include "../recordset/DataSource.h"

#include <QTableView>
#include <functional>

namespace plat {

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return ds_; }
    int currentColumn() const;                 // column of the current cell
    QString currentFieldName() const;

    // Events the window handles.
    std::function<void()> OnCellClick;          // left button released over a data cell (not its editor)
    std::function<void(int column)> OnTitleClick;  // not at the end of a column resize
    std::function<void(QChar& key)> OnKeyPress; // a character typed; may be changed

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    DataSource* ds_ = nullptr;
};

} // namespace plat
