// The record set as a whole: its fields and parameters, open and close (from the database or
// a file), and the change log's apply and discard. Moving among the rows and editing them is in
// ClientDataSetRows.cpp.
#include "ClientDataSet.h"
#include "ClientDataSetImpl.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace plat {

using cds::Row;
using cds::RowPtr;
using cds::checkBrowseMode;
using cds::fire;
using cds::prefixed;

ClientDataSet::ClientDataSet(const QString& name, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    setObjectName(name);
}

// Defined here, where Impl is a complete type, because destroying the std::unique_ptr that holds
// it needs the full definition.
ClientDataSet::~ClientDataSet() = default;

bool ClientDataSet::isReadOnly() const { return d->readOnly; }

// A non-empty list fixes the fields: later opens and file loads look these names up and convert
// values to their types. An empty list goes back to taking the fields from the result or the file.
// The close has to come before the assignment, since close() empties fields_ while no fields are
// fixed and would wipe the new list.
void ClientDataSet::setFieldDefs(const FieldDefs& defs) {
    if (isActive()) close();
    fields_ = defs;
    fixedFields_ = !defs.isEmpty();
    // openWith recognises a known shape by its column list alone, so a shape kept from the former
    // definitions would be reused with the wrong fields and map.
    d->shape = Impl::Shape{};
}

// Case is ignored, and the first match wins where two names differ only in case.
int ClientDataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int ClientDataSet::requireField(const QString& name) const {
    int i = fieldIndex(name);
    if (i < 0) throw PlatformError(prefixed(this, QStringLiteral("Field '%1' not found").arg(name)));
    return i;
}

// One leading colon is dropped and the rest is upper-cased, so ":id" and "ID" both give the key
// ID.
void ClientDataSet::setParam(const QString& name, const QVariant& value) {
    QString n = name.startsWith(u':') ? name.mid(1) : name;
    params_.insert(n.isUpper() ? n : n.toUpper(), value);
}

// ---- open, close ------------------------------------------------------------------------

void ClientDataSet::open() { openWith(nullptr); }

void ClientDataSet::open(const std::function<void(const FetchedRows&)>& eachPart) { openWith(&eachPart); }

// Fetches, settles the fields and their columns, builds the rows, then hands over to becomeOpen.
// eachPart is null for a plain open(). An open record set is closed first, so its pending changes
// are gone even if the fetch then fails.
void ClientDataSet::openWith(const std::function<void(const FetchedRows&)>* eachPart) {
    if (isActive()) close();
    if (!provider_) throw CDS_FAULT(QStringLiteral("Missing data provider or data packet"));
    FetchedRows& rs = d->fetched;
    // Covers a throw from the fetch, from a missing field or from a value that will not convert.
    // State and fields_ are only set in becomeOpen, so after a failure the record set is still
    // inactive and holds no half-built rows.
    auto dropOnError = qScopeGuard([this] {
        d->rows.clear();
        d->reshaped();
        d->dropFetched();
    });
    provider_->fetch(commandText_, params_, rs, eachPart);

    // A statement run again hands over the very column list it gave last time (the
    // connection keeps one per prepared statement): its fields and their places stand.
    Impl::Shape& shape = d->shape;
    // Compares the lists by address, not by content. That works because shape.columns shares the
    // list's storage: while it is held, the address cannot be reused for another list. Empty lists
    // are left out, as their addresses tell nothing apart.
    const bool sameShape = !rs.columns.isEmpty() && rs.columns.constData() == shape.columns.constData() &&
                           rs.columns.size() == shape.columns.size();
    if (!sameShape) {
        // Built aside and moved into place at the end, so a missing field leaves the former shape
        // whole.
        Impl::Shape made;
        if (fixedFields_) {
            made.fields = fields_;
            made.map.reserve(fields_.size());
            for (int f = 0; f < fields_.size(); ++f) {
                // map[f] is the result column that feeds field f: fixed fields B, A over columns
                // A, B give the map 1, 0.
                const int c = columnIndex(rs.columns, fields_.at(f).name);
                if (c < 0) throw PlatformError(prefixed(this, QStringLiteral("Field '%1' not found").arg(fields_.at(f).name)));
                made.map.append(c);
            }
        } else {
            made.fields.reserve(rs.columns.size());
            for (const ColumnInfo& c : std::as_const(rs.columns)) made.fields.append(fieldDefOf(c));
        }
        made.columns = rs.columns;   // shared, not copied: nothing here may write to rs.columns
        shape = std::move(made);
    }
    const FieldDefs& fields = shape.fields;
    const QVector<int>& map = shape.map;

    const int n = rs.size();
    const int nf = fields.size();
    std::vector<RowPtr>& rows = d->rows;   // emptied by close(), its room kept
    rows.clear();
    d->reshaped();
    rows.reserve(size_t(n));
    if (!fixedFields_) {
        // The result's own fields: each value is decoded when it is first read.
        d->cellStride = nf;
        // Grows but never shrinks here, so running a statement again can reuse the room; 3 rows of
        // 4 fields need 12 cells. The product is taken in size_t because rows times fields can
        // pass the range of int.
        if (d->cells.size() < size_t(n) * size_t(nf)) d->cells.resize(size_t(n) * size_t(nf));
        for (int r = 0; r < n; ++r) {
            RowPtr made = d->newRow();
            made->fetched = r;
            // A double leaves room between neighbours: a row placed between 3 and 4 can take 3.5
            // without moving either.
            made->ordinal = double(r);
            rows.push_back(std::move(made));
        }
    } else {
        // Fixed fields convert what they read, and a value they refuse fails the open: every
        // row is decoded here.
        for (int r = 0; r < n; ++r) {
            auto made = std::make_shared<Row>();
            Row& row = *made;
            row.values = QVector<QVariant>(nf);   // sized exactly, as resize() would not
            const Row* above = r > 0 ? rows.back().get() : nullptr;
            for (int f = 0; f < nf; ++f) {
                const int c = map[f];
                QVariant& v = row.values[f];
                // Takes the value already converted for the row above, so a repeated text shares
                // its storage and is not decoded again. The first row has nothing above it, hence
                // the test of the pointer before the call.
                if (above && rs.sameAsAbove(r, c)) v = above->values[f];
                else v = rs.value(r, c);
                if (!holdsFieldType(fields[f].type, v)) v = loadedFieldValue(fields[f], v);
            }
            row.ordinal = double(r);
            rows.push_back(std::move(made));
        }
        // Every value now lives in the rows, so the fetched data can go. In the other branch it
        // must stay, because those rows still decode from it.
        rs.release();
    }
    // Must come before becomeOpen, which runs signal handlers: a throw from one of them would
    // otherwise drop the rows of a record set already in Browse.
    dropOnError.dismiss();
    becomeOpen(fields, false);
}

// Pending changes are discarded without being applied. The shape is kept, so opening the same
// statement again can skip the field mapping. Signals and AfterClose come last, when handlers
// already see the closed state.
void ClientDataSet::close() {
    if (!isActive()) return;
    d->log.clear();
    d->dropRows();
    d->dropFetched();
    d->buffer.clear();
    d->insertedAt = -1;
    d->readOnly = false;
    if (!fixedFields_) fields_.clear();
    state_ = State::Inactive;
    cur_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    emit dataReset();
    emit stateChanged();
    emit currentChanged(cur_);
    fire(AfterClose, *this);
}

void ClientDataSet::execute() {
    if (!provider_) throw CDS_FAULT(QStringLiteral("Missing data provider or data packet"));
    provider_->execute(commandText_, params_);
}

void ClientDataSet::loadFromFile(const QString& path) {
    // Read before the close, so a file that cannot be read leaves an open record set as it was. A
    // missing field or a refused value further down comes after the close and leaves it closed.
    DataPacket packet = readDataPacketFile(path);
    if (isActive()) close();
    FieldDefs fields;
    QVector<int> map;
    if (fixedFields_) {
        fields = fields_;
        for (const FieldDef& f : fields) {
            int c = -1;
            for (int i = 0; i < packet.fields.size(); ++i)
                if (packet.fields[i].name.compare(f.name, Qt::CaseInsensitive) == 0) { c = i; break; }
            if (c < 0) throw PlatformError(prefixed(this, QStringLiteral("Field '%1' not found").arg(f.name)));
            map.append(c);
        }
    } else {
        for (int i = 0; i < packet.fields.size(); ++i) {
            const PacketField& p = packet.fields[i];
            FieldDef f;
            f.name = p.name;
            f.type = p.type;
            // The width of a UTF-16 string is in bytes and is rounded down to an even number: 21
            // gives 20.
            f.size = p.type == FieldType::String ? (p.wide ? p.width / 2 * 2 : p.width) : 0;
            f.required = p.required;
            f.readOnly = p.readOnly;
            f.scale = p.decimals;
            fields.append(f);
            map.append(i);
        }
    }
    const int nf = fields.size();
    std::vector<RowPtr> rows;
    rows.reserve(size_t(packet.rows.size()));
    for (int r = 0; r < packet.rows.size(); ++r) {
        auto row = std::make_shared<Row>();
        const PacketRow& src = packet.rows[r];
        if (fixedFields_) {
            QVector<PacketRow::Cell> cells;
            // Cells are numbered by field, not by the file's column, and f only rises, which gives
            // PacketRow the rising order it requires. Nulls are left out, as it keeps none.
            for (int f = 0; f < nf; ++f)
                if (QVariant v = loadedFieldValue(fields[f], src[map[f]]); v.isValid()) cells.append({f, std::move(v)});
            row->packed = PacketRow(nf, cells);
        } else {
            // The file's own fields: the values mostly have their field's type already, and
            // then the row shares the file's cells.
            row->packed = src;
            row->packed.setWidth(nf);
            // Walks src while changing the copy. The index i fits both, since setValueAt replaces
            // a value in its slot and neither adds nor removes one. The first replacement detaches
            // the copy's storage from the file's row.
            for (qsizetype i = 0; i < src.cellCount(); ++i) {
                const int column = src.columnAt(i);
                // Such a cell has no field, and fields[column] would be out of range.
                if (column >= nf) continue;
                const QVariant v = src.valueAt(i);
                if (!plat::isNull(v) && holdsFieldType(fields[column].type, v)) continue;
                row->packed.setValueAt(i, loadedFieldValue(fields[column], v));
            }
        }
        row->ordinal = double(r);
        rows.push_back(std::move(row));
    }
    d->rows = std::move(rows);
    d->reshaped();
    becomeOpen(fields, true);
}

// The rows are in place: the record set browses its first row, with no pending change.
void ClientDataSet::becomeOpen(const FieldDefs& fields, bool readOnly) {
    // All state is set before the first signal, so handlers see a finished record set. Without
    // rows the cursor is -1 and both bof_ and eof_ are true; with rows it is 0 and only bof_ is
    // true.
    fields_ = fields;
    d->log.clear();
    d->buffer.clear();
    d->readOnly = readOnly;
    d->insertedAt = -1;
    state_ = State::Browse;
    modified_ = false;
    cur_ = d->rows.empty() ? -1 : 0;
    bof_ = true;
    eof_ = d->rows.empty();
    emit dataReset();
    emit stateChanged();
    emit currentChanged(cur_);
    fire(AfterOpen, *this);
}

// ---- change log ------------------------------------------------------------------------

int ClientDataSet::changeCount() const { return int(d->log.size()); }

// Returns 0 when there is nothing to send, otherwise the provider's error count. If nothing was
// committed the result is at least 1 and the log stays untouched, so the same changes can be sent
// again.
int ClientDataSet::applyUpdates(int maxErrors) {
    checkBrowseMode(*this);
    lastApplyError_.clear();
    if (d->log.empty()) return 0;
    if (!provider_) throw CDS_FAULT(QStringLiteral("Missing data provider or data packet"));
    QVector<Change> changes;
    changes.reserve(int(d->log.size()));
    // Changes go out in log order, one per entry, because the indexes in res.refused are matched
    // against the log below.
    for (const RowPtr& r : d->log) {
        Change c;
        switch (r->status) {
        case Row::Inserted: c.kind = ChangeKind::Insert; c.newValues = r->values; break;
        case Row::Modified: c.kind = ChangeKind::Modify; c.oldValues = r->original; c.newValues = r->values; break;
        default: c.kind = ChangeKind::Delete; c.oldValues = r->original; break;
        }
        changes.append(std::move(c));
    }
    const ApplyResult res = provider_->apply(commandText_, fields_, changes, maxErrors);
    lastApplyError_ = res.firstError;
    if (!res.committed) return qMax(res.errorCount, 1);

    std::vector<RowPtr> kept;
    bool insertionApplied = false;
    for (size_t i = 0; i < d->log.size(); ++i) {
        const RowPtr& r = d->log[i];
        // A refused change keeps its status and its old values, so it can be applied again or
        // cancelled.
        if (res.refused.contains(int(i))) {
            kept.push_back(r);
            continue;
        }
        if (r->status == Row::Inserted) {
            insertionApplied = true;
            r->status = Row::Clean;
            // From now on cancelUpdates no longer removes this row, so it needs a place in the
            // order by which restored deletions are inserted.
            const int at = d->indexOf(r.get());
            if (at >= 0) d->placeInserted(size_t(at));
        } else if (r->status == Row::Modified) {
            r->status = Row::Clean;
            r->original = QVector<QVariant>();   // shared with the changes: released, not cleared
        }
        // applied deletions simply leave the log
    }
    d->log = std::move(kept);
    // Fresh places keep the halving of gaps from wearing out.
    if (d->log.empty() && insertionApplied) d->renumber();
    return res.errorCount;
}

void ClientDataSet::cancelUpdates() {
    if (!isActive()) return;
    cancel();
    if (d->log.empty()) return;
    // Remembers the row itself, since the removals and insertions below shift the indexes.
    const Row* current = (cur_ >= 0 && cur_ < int(d->rows.size())) ? d->rows[size_t(cur_)].get() : nullptr;
    // Insertions go first, so every row left shown has its place as read.
    for (const RowPtr& r : d->log)
        if (r->status == Row::Inserted)
            d->rows.erase(std::remove(d->rows.begin(), d->rows.end(), r), d->rows.end());
    for (auto it = d->log.rbegin(); it != d->log.rend(); ++it) {
        const RowPtr& r = *it;
        if (r->status == Row::Modified) {
            r->values = r->original;
            r->original.clear();
            r->status = Row::Clean;
        } else if (r->status == Row::Deleted) {
            r->values = r->original;
            r->original.clear();
            r->status = Row::Clean;
            // Needs rows sorted by ordinal. With 0, 1, 3 shown, a deleted row 2 goes in before 3,
            // the first greater one.
            auto at = std::upper_bound(d->rows.begin(), d->rows.end(), r->ordinal,
                                       [](double o, const RowPtr& x) { return o < x->ordinal; });
            d->rows.insert(at, r);
        }
    }
    d->log.clear();
    d->reshaped();
    d->renumber();
    const int n = int(d->rows.size());
    int idx = current ? d->indexOf(current) : -1;
    // The current row was an insertion now gone, or there was none: stay at the same index within
    // the rows left. Index 5 with 4 rows becomes 3, and -1 becomes 0 if there are rows.
    if (idx < 0) idx = n == 0 ? -1 : qBound(0, cur_ < 0 ? 0 : cur_, n - 1);
    cur_ = idx;
    bof_ = eof_ = n == 0;
    emit dataReset();
    emit currentChanged(cur_);
}

} // namespace plat
