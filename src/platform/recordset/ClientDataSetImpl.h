#pragma once
// What the record set's two halves share: its rows, the state behind ClientDataSet's
// interface, its error texts and the settling of an edit before a move.
#include "ClientDataSet.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

namespace plat {

namespace cds {

struct Row {
    enum Status : unsigned char { Clean, Pending, Inserted, Modified, Deleted };
    QVector<QVariant> values;
    QVector<QVariant> original;   // as read; Modified and Deleted rows
    // A row read from a file keeps only its non-null values (values stays empty): a rights
    // file may hold thousands of null columns per record. Such rows are never edited.
    PacketRow packed;
    // A row read from the database stays in the fetched rows (values stays empty) until it is
    // edited or deleted: this is its place there.
    int fetched = -1;
    Status status = Clean;
    double ordinal = -1;          // place among the rows as read (discard puts deleted rows back)
};
using RowPtr = std::shared_ptr<Row>;

inline bool sameRow(const QVector<QVariant>& a, const QVector<QVariant>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i])) return false;
    return true;
}

} // namespace cds

struct ClientDataSet::Impl {
    using Row = cds::Row;
    using RowPtr = cds::RowPtr;

    std::vector<RowPtr> rows;     // the rows shown, a row being inserted included
    // The last result as fetched, and each of its values once read (fetched row by field;
    // invalid: not read yet, or null), with the cells read. Kept from open to open for their
    // room, as are a few rows: a record set opened again and again allocates little.
    FetchedRows fetched;
    mutable std::vector<QVariant> cells;
    mutable std::vector<size_t> readCells;
    int cellStride = 0;
    std::vector<RowPtr> spare;
    std::vector<RowPtr> log;      // changed rows in the order of their first change
    QVector<QVariant> buffer;     // the edit buffer (Edit, Insert)
    int insertedAt = -1;          // row of the pending insertion
    int curBeforeInsert = -1;
    bool readOnly = false;
    // The last result's columns with the fields made of them (fixed fields: where each
    // field's column is).
    struct Shape {
        QVector<ColumnInfo> columns;
        FieldDefs fields;
        QVector<int> map;       // field -> column (fixed fields)
    } shape;

    void renumber() {
        for (size_t i = 0; i < rows.size(); ++i) rows[i]->ordinal = double(i);
    }
    // Gives a row that was just applied as an insertion a place between its neighbours.
    void placeInserted(size_t at) {
        double before = -1, after = -1;
        bool hasBefore = false, hasAfter = false;
        for (size_t i = at; i-- > 0;)
            if (rows[i]->status != Row::Inserted && rows[i]->status != Row::Pending) { before = rows[i]->ordinal; hasBefore = true; break; }
        for (size_t i = at + 1; i < rows.size(); ++i)
            if (rows[i]->status != Row::Inserted && rows[i]->status != Row::Pending) { after = rows[i]->ordinal; hasAfter = true; break; }
        if (hasBefore && hasAfter) rows[at]->ordinal = (before + after) / 2;
        else if (hasBefore) rows[at]->ordinal = before + 1;
        else if (hasAfter) rows[at]->ordinal = after - 1;
        else rows[at]->ordinal = 0;
    }
    // The value in place; scratch (null) holds it when the row has none to point at.
    const QVariant& ref(const Row& r, int field, QVariant& scratch) const {
        if (r.fetched < 0) {
            if (r.values.isEmpty()) return scratch = r.packed[field];
            return field < r.values.size() ? r.values.at(field) : scratch;
        }
        const size_t at = size_t(r.fetched) * size_t(cellStride) + size_t(field);
        QVariant& cell = cells[at];
        if (cell.isValid() || fetched.isNull(r.fetched, field)) return cell;
        // A text equal to the one above shares its string, as a row decoded whole would.
        const QVariant* above = r.fetched > 0 ? &cells[at - size_t(cellStride)] : nullptr;
        if (above && above->isValid() && fetched.sameAsAbove(r.fetched, field)) cell = *above;
        else cell = fetched.value(r.fetched, field);
        readCells.push_back(at);
        return cell;
    }
    QVariant at(const Row& r, int field) const {
        QVariant scratch;
        return ref(r, field, scratch);
    }
    // A row for the next open, from the spare ones when there are.
    RowPtr newRow() {
        if (spare.empty()) return std::make_shared<Row>();
        RowPtr r = std::move(spare.back());
        spare.pop_back();
        return r;
    }
    // Its values of its own, before an edit or a delete keeps them.
    void materialize(Row& r) const {
        if (r.fetched < 0) return;
        QVector<QVariant> values(cellStride);
        for (int f = 0; f < cellStride; ++f) values[f] = at(r, f);
        r.values = std::move(values);
        r.fetched = -1;
    }
    void dropFetched() {
        fetched.clear();
        if (cells.size() > kKeptCells) {
            std::vector<QVariant>().swap(cells);
        } else {
            for (size_t at : readCells) cells[at] = QVariant();
        }
        readCells.clear();
        cellStride = 0;
    }
    // Rows nobody else holds go to the spare ones, emptied.
    void dropRows() {
        for (RowPtr& r : rows) {
            if (spare.size() >= kSpareRows || r.use_count() != 1) continue;
            *r = Row();
            spare.push_back(std::move(r));
        }
        rows.clear();
        reshaped();
    }
    static constexpr size_t kKeptCells = 4096;
    static constexpr size_t kSpareRows = 64;
    int indexOf(const Row* r) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get() == r) return int(i);
        return -1;
    }

    // Every change of which row stands where is counted and the last one kept, so that a move
    // which settled an edit first follows its row through that change without looking for it
    // among all the rows.
    quint64 shifts = 0;
    int lastShiftAt = -1;
    int lastShiftBy = 0;   // +1: a row inserted at lastShiftAt, -1: the one there erased, 0: any other
    void inserted(int at) { shifted(at, +1); }
    void erased(int at) { shifted(at, -1); }
    void reshaped() { shifted(-1, 0); }
    void shifted(int at, int by) {
        ++shifts;
        lastShiftAt = at;
        lastShiftBy = by;
    }
    // Where r, at row when shifts stood at since, is now; -1 when it is gone.
    int follow(const Row* r, int row, quint64 since) const {
        if (shifts == since) return row;
        if (shifts == since + 1 && lastShiftBy > 0) return row >= lastShiftAt ? row + 1 : row;
        if (shifts == since + 1 && lastShiftBy < 0) {
            if (row == lastShiftAt) return -1;
            return row > lastShiftAt ? row - 1 : row;
        }
        return indexOf(r);
    }
};

namespace cds {

inline QString prefixed(const QObject* o, const QString& text) {
    const QString n = o->objectName();
    return n.isEmpty() ? text : n + QLatin1String(": ") + text;
}

inline void fire(const ClientDataSet::Event& e, ClientDataSet& ds) {
    if (e) e(ds);
}

// A change of row first settles the edit in progress: posted when changed, else abandoned.
inline void checkBrowseMode(ClientDataSet& ds) {
    if (!ds.isActive())
        throw PlatformError(prefixed(&ds, QStringLiteral("Cannot perform this operation on a closed dataset")));
    if (ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert) {
        if (ds.modified()) ds.post();
        else ds.cancel();
    }
}

} // namespace cds

#define CDS_ERROR(text) PlatformError(prefixed(this, QStringLiteral(text)))
// A fault of the program, not of what the user did: said so, the record set's own words after.
#define CDS_FAULT(text) programFault(prefixed(this, text))

} // namespace plat
