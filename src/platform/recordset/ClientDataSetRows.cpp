// The record set's rows one at a time: moving among them, reading and writing the current
// one's fields, and the edit states (append, insert, edit, post, cancel, delete).
#include "ClientDataSet.h"
#include "ClientDataSetImpl.h"

#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace plat {

using cds::Row;
using cds::RowPtr;
using cds::checkBrowseMode;
using cds::fire;
using cds::prefixed;
using cds::sameRow;

// ---- navigation ------------------------------------------------------------------------

int ClientDataSet::recordCount() const { return isActive() ? int(d->rows.size()) : 0; }

// The edit is settled first: post can throw on an empty required field, and then the cursor and
// flags stay put. currentChanged reports a new number only; a change of bof_ or eof_ alone is
// silent.
void ClientDataSet::first() {
    checkBrowseMode(*this);
    const int old = cur_;
    cur_ = d->rows.empty() ? -1 : 0;
    bof_ = true;
    eof_ = d->rows.empty();
    if (cur_ != old) emit currentChanged(cur_);
}

void ClientDataSet::last() {
    checkBrowseMode(*this);
    const int old = cur_;
    cur_ = int(d->rows.size()) - 1;
    eof_ = true;
    bof_ = d->rows.empty();
    if (cur_ != old) emit currentChanged(cur_);
}

// The call that finds no further row sets eof_, not the one that reaches the last row. With three
// rows the cursor goes 0, 1, 2; one more call leaves it at 2 and sets eof_.
void ClientDataSet::next() {
    checkBrowseMode(*this);
    if (d->rows.empty()) { bof_ = eof_ = true; return; }
    if (cur_ < int(d->rows.size()) - 1) {
        ++cur_;
        bof_ = eof_ = false;
        emit currentChanged(cur_);
    } else {
        eof_ = true;
        bof_ = false;
    }
}

void ClientDataSet::prior() {
    checkBrowseMode(*this);
    if (d->rows.empty()) { bof_ = eof_ = true; return; }
    if (cur_ > 0) {
        --cur_;
        bof_ = eof_ = false;
        emit currentChanged(cur_);
    } else {
        bof_ = true;
        eof_ = false;
    }
}

void ClientDataSet::moveTo(int row) {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    // Returns before the settling, so asking for the current row leaves its edit open.
    if (row == cur_) return;
    if (row < 0 || row >= int(d->rows.size())) return;
    // Abandoning a new row shifts the rows after it: follow the row, not the number.
    const RowPtr target = d->rows[size_t(row)];
    const quint64 shifts = d->shifts;
    checkBrowseMode(*this);
    // With an untouched new row at 2, moveTo(4) cancels that row and the wanted one now stands at
    // 3. Handlers run by post or cancel may shift more rows; follow then searches by address,
    // which target keeps from passing to another row.
    row = d->follow(target.get(), row, shifts);
    if (row < 0 || row == cur_) return;
    cur_ = row;
    bof_ = eof_ = false;
    emit currentChanged(cur_);
}

// Searches from the first row, wherever the cursor is, for a text equal in full. Without a match
// the cursor stays, though an edit in progress has been settled by then.
bool ClientDataSet::locate(const QString& field, const QString& text) {
    checkBrowseMode(*this);
    const int f = requireField(field);
    for (size_t i = 0; i < d->rows.size(); ++i) {
        if (valueToText(d->at(*d->rows[i], f)) == text) {
            const int old = cur_;
            cur_ = int(i);
            bof_ = eof_ = false;
            if (cur_ != old) emit currentChanged(cur_);
            return true;
        }
    }
    return false;
}

// ---- field access ----------------------------------------------------------------------

const QVariant& ClientDataSet::valueRef(int field, QVariant& scratch) const {
    if (field < 0 || field >= fields_.size())
        throw CDS_FAULT(QStringLiteral("Field index out of range"));
    // During an edit, reads see the buffer, while the row keeps its stored values until post. The
    // result may point into the buffer, a cell or scratch, so use it before any of them changes.
    if (state_ == State::Edit || state_ == State::Insert)
        return field < d->buffer.size() ? d->buffer.at(field) : scratch;
    if (!isActive() || cur_ < 0 || cur_ >= int(d->rows.size())) return scratch;
    return d->ref(*d->rows[size_t(cur_)], field, scratch);
}

QVariant ClientDataSet::value(int field) const {
    QVariant scratch;
    return valueRef(field, scratch);
}

QString ClientDataSet::fieldText(int field) const {
    QVariant scratch;
    const QVariant& v = valueRef(field, scratch);
    // A text reads as itself: the tree takes two per node.
    if (v.typeId() == QMetaType::QString) return *static_cast<const QString*>(v.constData());
    return valueToText(v);
}

QVariant ClientDataSet::value(const QString& field) const { return value(requireField(field)); }
QString ClientDataSet::asString(const QString& field) const { return valueToText(value(field)); }
qint64 ClientDataSet::asInteger(const QString& field) const {
    return valueToInt(value(field));
}
double ClientDataSet::asFloat(const QString& field) const {
    const int f = requireField(field);
    const QVariant v = value(f);
    if (plat::isNull(v)) return 0;
    FieldDef asFloatField;
    asFloatField.type = FieldType::Float;
    return toFieldValue(asFloatField, v).toDouble();
}
bool ClientDataSet::isNull(const QString& field) const { return plat::isNull(value(field)); }

void ClientDataSet::setValue(int field, const QVariant& v) {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    if (field < 0 || field >= fields_.size())
        throw CDS_FAULT(QStringLiteral("Field index out of range"));
    if (d->readOnly) throw CDS_FAULT(QStringLiteral("Cannot modify a read-only dataset"));
    const FieldDef& def = fields_.at(field);
    if (def.readOnly) throw PlatformError(QStringLiteral("欄位「%1」不能修改, 這次的變更沒有存入.").arg(def.label()),
                                          QStringLiteral("Field '%1' cannot be modified").arg(def.label()));
    // Converted first: a value the field refuses starts no edit.
    const QVariant nv = toFieldValue(def, v);
    // On an empty record set edit() starts an insertion instead; either way the buffer is filled
    // for the next line. A throw from BeforeEdit leaves the value unwritten.
    if (state_ == State::Browse) edit();
    d->buffer[field] = nv;
    modified_ = true;
    emit rowChanged(cur_);
}

void ClientDataSet::setValue(const QString& field, const QVariant& v) { setValue(requireField(field), v); }
void ClientDataSet::setAsString(const QString& field, const QString& text) { setValue(requireField(field), text); }
void ClientDataSet::setAsFloat(const QString& field, double v) { setValue(requireField(field), v); }
void ClientDataSet::setAsInteger(const QString& field, qint64 v) { setValue(requireField(field), v); }

// A row or field out of range gives null, not an exception. The row being edited shows its buffer,
// since until post the row itself holds the old values, or nulls when new.
QVariant ClientDataSet::rowValue(int row, int field) const {
    if (!isActive() || row < 0 || row >= int(d->rows.size()) || field < 0 || field >= fields_.size()) return {};
    if (row == cur_ && (state_ == State::Edit || state_ == State::Insert)) return d->buffer.value(field);
    return d->at(*d->rows[size_t(row)], field);
}

// Reads past the buffer: during an edit this is the value before it, otherwise the value as last
// posted, not the one first read. A new row has no old value.
QVariant ClientDataSet::oldValue(const QString& field) const {
    const int f = requireField(field);
    if (state_ == State::Insert || !isActive() || cur_ < 0 || cur_ >= int(d->rows.size())) return {};
    return d->at(*d->rows[size_t(cur_)], f);
}

// ---- editing ---------------------------------------------------------------------------

void ClientDataSet::append() {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    if (d->readOnly) throw CDS_FAULT(QStringLiteral("Cannot modify a read-only dataset"));
    checkBrowseMode(*this);
    beginInsert(true);
}

void ClientDataSet::insert() {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    if (d->readOnly) throw CDS_FAULT(QStringLiteral("Cannot modify a read-only dataset"));
    checkBrowseMode(*this);
    beginInsert(false);
}

// Needs an open, writable record set in Browse state, which append() and insert() ensure. The
// state is already Insert when OnNewRecord runs, so a handler can set defaults through setValue.
// modified_ is cleared again after it, so a later move drops a row that holds nothing but
// defaults.
void ClientDataSet::beginInsert(bool atEnd) {
    fire(BeforeInsert, *this);
    const int n = int(d->rows.size());
    // With five rows and row 2 current, insert() gives 2 and append() gives 5. Without a current
    // row both add at the end.
    const int pos = (atEnd || cur_ < 0) ? n : cur_;
    const int oldCur = cur_;
    const bool oldBof = bof_, oldEof = eof_;
    auto row = std::make_shared<Row>();
    row->status = Row::Pending;
    row->values = QVector<QVariant>(fields_.size());
    d->rows.insert(d->rows.begin() + pos, row);
    d->inserted(pos);
    d->buffer = row->values;
    d->insertedAt = pos;
    d->curBeforeInsert = oldCur;
    cur_ = pos;
    bof_ = eof_ = false;
    state_ = State::Insert;
    modified_ = false;
    emit rowInserted(pos);
    emit currentChanged(cur_);
    emit stateChanged();
    try {
        fire(OnNewRecord, *this);
    } catch (...) {
        // A throw from OnNewRecord takes the insertion back: the new row goes, cursor and flags
        // return to their earlier values, and the caller gets the exception.
        d->rows.erase(d->rows.begin() + pos);
        d->erased(pos);
        d->buffer.clear();
        d->insertedAt = -1;
        cur_ = oldCur;
        bof_ = oldBof;
        eof_ = oldEof;
        state_ = State::Browse;
        modified_ = false;
        emit rowRemoved(pos);
        emit currentChanged(cur_);
        emit stateChanged();
        throw;
    }
    // The defaults of a new row are no change of the user's.
    modified_ = false;
}

void ClientDataSet::edit() {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (d->readOnly) throw CDS_FAULT(QStringLiteral("Cannot modify a read-only dataset"));
    if (d->rows.empty()) {
        insert();
        return;
    }
    fire(BeforeEdit, *this);
    Row& row = *d->rows[size_t(cur_)];
    // A row still in the fetched rows gets values of its own first. The buffer then shares that
    // list until its first write detaches it, so the row's values stay intact for cancel and for
    // the comparison in post.
    d->materialize(row);
    d->buffer = row.values;
    state_ = State::Edit;
    modified_ = false;
    emit stateChanged();
}

void ClientDataSet::post() {
    if (state_ != State::Edit && state_ != State::Insert) return;
    // The state is still Edit or Insert, so a handler can fill in fields before the required
    // check. If the handler or the check throws, the edit stays open with its buffer.
    fire(BeforePost, *this);
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_.at(i).required && plat::isNull(d->buffer.value(i)))
            throw PlatformError(QStringLiteral("Field '%1' must have a value").arg(fields_.at(i).label()));
    const RowPtr& row = d->rows[size_t(cur_)];
    if (state_ == State::Insert) {
        row->values = d->buffer;
        row->status = Row::Inserted;
        d->log.push_back(row);
        d->insertedAt = -1;
    } else if (row->status == Row::Clean) {
        // A post that changes nothing leaves the row Clean and out of the log. The first real
        // change saves the values as read in original.
        if (!sameRow(row->values, d->buffer)) {
            row->original = row->values;
            row->values = d->buffer;
            row->status = Row::Modified;
            d->log.push_back(row);
        }
    } else {
        // A Modified or Inserted row is in the log already and must not enter it twice. A field
        // read as 1, posted as 2 and then as 3, keeps 1 in original.
        row->values = d->buffer;
    }
    // Released, not cleared: the row now shares the buffer, and clear() of a shared list
    // allocates a new one of the same capacity.
    d->buffer = QVector<QVariant>();
    state_ = State::Browse;
    modified_ = false;
    emit rowChanged(cur_);
    emit stateChanged();
    fire(AfterPost, *this);
}

void ClientDataSet::cancel() {
    if (state_ != State::Edit && state_ != State::Insert) return;
    if (state_ == State::Insert) {
        const int pos = d->insertedAt;
        d->rows.erase(d->rows.begin() + pos);
        d->erased(pos);
        d->insertedAt = -1;
        const int n = int(d->rows.size());
        // With the new row erased the others have their old numbers back, so the earlier cursor
        // fits again. An earlier -1 becomes row 0 when there are rows.
        cur_ = n == 0 ? -1 : qBound(0, d->curBeforeInsert < 0 ? 0 : d->curBeforeInsert, n - 1);
        bof_ = eof_ = n == 0;
        d->buffer.clear();
        state_ = State::Browse;
        modified_ = false;
        emit rowRemoved(pos);
        emit currentChanged(cur_);
    } else {
        d->buffer.clear();
        state_ = State::Browse;
        modified_ = false;
        emit rowChanged(cur_);
    }
    emit stateChanged();
    fire(AfterCancel, *this);
}

void ClientDataSet::remove() {
    if (!isActive()) throw CDS_ERROR("Cannot perform this operation on a closed dataset");
    // A new row not yet posted is only cancelled, so AfterCancel fires and the delete events do
    // not.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (d->readOnly) throw CDS_FAULT(QStringLiteral("Cannot modify a read-only dataset"));
    if (d->rows.empty()) throw CDS_ERROR("Cannot perform this operation on an empty dataset");
    fire(BeforeDelete, *this);
    const bool wasEditing = state_ == State::Edit;
    // An edit in progress is dropped with the row.
    d->buffer.clear();
    state_ = State::Browse;
    modified_ = false;
    const int pos = cur_;
    RowPtr row = d->rows[size_t(pos)];
    switch (row->status) {
    case Row::Clean:
        // The log keeps this row after it leaves rows, so it needs its own values; original holds
        // them as they stood before the delete. A Modified row already has both.
        d->materialize(*row);
        row->original = row->values;
        row->status = Row::Deleted;
        d->log.push_back(row);
        break;
    case Row::Modified:
        row->status = Row::Deleted;
        break;
    case Row::Inserted:
        // An insertion deleted again leaves no change behind, so its log entry goes too.
        d->log.erase(std::remove(d->log.begin(), d->log.end(), row), d->log.end());
        break;
    default:
        break;
    }
    d->rows.erase(d->rows.begin() + pos);
    d->erased(pos);
    const int n = int(d->rows.size());
    // The cursor keeps its number and so lands on the row that followed. Deleting the last of
    // three rows moves it from 2 to 1, deleting the only row gives -1.
    if (cur_ >= n) cur_ = n - 1;
    bof_ = eof_ = n == 0;
    emit rowRemoved(pos);
    emit currentChanged(cur_);
    if (wasEditing) emit stateChanged();
    fire(AfterDelete, *this);
}

} // namespace plat
