/*
 * Keeps a Qt table model in step with a record set: the record set's signals become model
 * notifications, and texts typed in a view go back to it through setData. The announced row count
 * and the map from columns to field positions are cached here and rebuilt together by reset. Cell
 * texts are read from the record set on demand. Only one row's texts are remembered, so that a
 * later change of that row can be narrowed to the cells that differ.
 */
#include "DataSource.h"

#include "platform/core/Value.h"

namespace plat {

DataSource::DataSource(ClientDataSet* dataSet, const QString& name, QObject* parent)
    : QAbstractTableModel(parent), ds_(dataSet) {
    setObjectName(name);
    reset();
    // The views learn of each change once the record set has made it; the announced row
    // count moves only between the begin and end calls, so every view stays consistent.
    connect(ds_, &ClientDataSet::dataReset, this, [this] {
        beginResetModel();
        reset();
        endResetModel();
    });
    connect(ds_, &ClientDataSet::rowInserted, this, [this](int row) {
        // Inserting shifts the rows below, so a remembered row number could now mean another row:
        // texts kept for row 3 belong to row 4 after an insert at 1.
        shownRow_ = -1;
        beginInsertRows({}, row, row);
        ++rows_;
        endInsertRows();
    });
    connect(ds_, &ClientDataSet::rowRemoved, this, [this](int row) {
        shownRow_ = -1;
        if (row < 0 || row >= rows_) return;
        beginRemoveRows({}, row, row);
        --rows_;
        endRemoveRows();
    });
    connect(ds_, &ClientDataSet::rowChanged, this, &DataSource::announceRow);
    // The row an edit starts on still shows its stored texts: what its first change is
    // compared with.
    connect(ds_, &ClientDataSet::stateChanged, this, [this] {
        const int row = ds_->recNo();
        // A snapshot already held for this row is kept, because it is what the views last saw;
        // rowTexts is read only when the edit is on a different row.
        if (ds_->state() != ClientDataSet::State::Edit || row == shownRow_ || row < 0 || row >= rows_) return;
        shownRow_ = row;
        shownTexts_ = rowTexts(row);
    });
}

QStringList DataSource::rowTexts(int row) const {
    QStringList texts;
    texts.reserve(fieldIndex_.size());
    // A column without a matching field adds an empty text, which keeps the list parallel to
    // columns_ for the comparison by index in announceRow.
    for (int f : fieldIndex_) texts.append(f < 0 ? QString() : valueToText(ds_->rowValue(row, f)));
    return texts;
}

// A row that is not the remembered one is announced whole and then remembered. For the remembered
// row, old texts a, b, c, d against new a, x, y, d give a single dataChanged for columns 1 to 2,
// and equal texts give no signal.
void DataSource::announceRow(int row) {
    if (row < 0 || row >= rows_ || columns_.isEmpty()) return;
    const int last = int(columns_.size()) - 1;
    QStringList texts = rowTexts(row);
    if (row != shownRow_) {
        shownRow_ = row;
        shownTexts_ = std::move(texts);
        emit dataChanged(index(row, 0), index(row, last));
        return;
    }
    // Each run of changed cells as one change.
    for (int c = 0; c <= last;) {
        if (texts[c] == shownTexts_[c]) {
            ++c;
            continue;
        }
        const int first = c;
        while (c <= last && texts[c] != shownTexts_[c]) ++c;
        emit dataChanged(index(row, first), index(row, c - 1));
    }
    shownTexts_ = std::move(texts);
}

// Once views are attached, callers must wrap this in beginResetModel and endResetModel, as it
// changes rows and columns without announcing them.
void DataSource::reset() {
    shownRow_ = -1;
    rows_ = ds_->recordCount();
    if (autoColumns_) {
        columns_.clear();
        for (const FieldDef& f : ds_->fields()) {
            GridColumn c;
            c.field = f.name;
            columns_.append(c);
        }
    }
    // Names are looked up again on each reset because a new result may hold its fields at other
    // positions; an absent field gives -1.
    fieldIndex_.clear();
    for (const GridColumn& c : columns_) fieldIndex_.append(ds_->fieldIndex(c.field));
}

void DataSource::setColumns(const QVector<GridColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    autoColumns_ = false;
    reset();
    endResetModel();
}

int DataSource::fieldOfColumn(int column) const {
    return column >= 0 && column < fieldIndex_.size() ? fieldIndex_[column] : -1;
}

int DataSource::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DataSource::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int f = fieldOfColumn(index.column());
    if (f < 0) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Display and edit share one text, and setData compares against that same text to detect
        // an unchanged cell.
        return valueToText(ds_->rowValue(index.row(), f));
    case Qt::TextAlignmentRole:
        switch (ds_->fields()[f].type) {
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Decimal:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

bool DataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int f = fieldOfColumn(index.column());
    if (f < 0 || !ds_->isActive()) return false;
    const QString text = value.toString();
    // An editor closed without a change writes nothing, so no edit starts and leaving the
    // row cancels instead of posting.
    if (text == valueToText(ds_->rowValue(index.row(), f))) return true;
    bool done = false;
    auto act = [&] {
        // setValue writes to the current row, so the edited row must become current first, which
        // posts an edit in progress elsewhere.
        if (index.row() != ds_->recNo()) ds_->moveTo(index.row());
        // An emptied cell is no value at all, whatever the field's type.
        ds_->setValue(f, text.isEmpty() ? QVariant() : QVariant(text));
        done = true;
    };
    // The result comes from done, not from Guard's return value: it stays false when an exception
    // cut the action short.
    if (Guard) Guard(act);
    else act();
    return done;
}

QVariant DataSource::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
    if (section < 0 || section >= columns_.size()) return {};
    const GridColumn& c = columns_[section];
    if (!c.title.isEmpty()) return c.title;
    const int f = fieldOfColumn(section);
    return f >= 0 ? ds_->fields()[f].label() : c.field;
}

Qt::ItemFlags DataSource::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int f = fieldOfColumn(index.column());
    if (f >= 0 && !ds_->isReadOnly() && !ds_->fields()[f].readOnly) fl |= Qt::ItemIsEditable;
    return fl;
}

} // namespace plat
