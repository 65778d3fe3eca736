#pragma once
// Binds a grid to a client record set: a Qt item model whose rows are the record set's
// rows (the row being inserted included) and whose columns are chosen fields.
#include "ClientDataSet.h"

#include <QAbstractTableModel>
#include <functional>

namespace plat {

struct GridColumn {
    QString field;
    QString title;          // empty -> the field's display label
    int width = 64;
    QStringList pickList;
};

class DataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSource(ClientDataSet* dataSet, const QString& name = {}, QObject* parent = nullptr);
    ClientDataSet* dataSet() const { return ds_; }
    void setColumns(const QVector<GridColumn>& columns);
    const QVector<GridColumn>& columns() const { return columns_; }
    int fieldOfColumn(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The one way a typed text reaches the record set (the field converts and cuts it);
    // false when the record set is closed or refused the text.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Runs the record set operations of setData (errors and Abort escape from them); the
    // grid sets the handler guard here. Without it they propagate to the caller.
    std::function<bool(const std::function<void()>&)> Guard;

private:
    void reset();
    QStringList rowTexts(int row) const;
    void announceRow(int row);
    int rows_ = 0;              // the row count last announced to the views
    bool autoColumns_ = true;   // no setColumns: one column per field
    ClientDataSet* ds_;
    QVector<GridColumn> columns_;
    QVector<int> fieldIndex_;
    // The texts of one row as the views last saw them, so that a change of the row repaints
    // only the cells whose text changed (a typed name or a post changes one or two of many).
    int shownRow_ = -1;
    QStringList shownTexts_;
};

} // namespace plat
