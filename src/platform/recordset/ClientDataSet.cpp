#include "ClientDataSet.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace plat {

namespace {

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

bool sameRow(const QVector<QVariant>& a, const QVector<QVariant>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i])) return false;
    return true;
}

} // namespace

struct ClientDataSet::Impl {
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

ClientDataSet::ClientDataSet(const QString& name, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    setObjectName(name);
}

ClientDataSet::~ClientDataSet() = default;

// ---- helpers --------------------------------------------------------------------------

namespace {
QString prefixed(const QObject* o, const QString& text) {
    const QString n = o->objectName();
    return n.isEmpty() ? text : n + QLatin1String(": ") + text;
}
} // namespace

#define CDS_ERROR(text) PlatformError(prefixed(this, QStringLiteral(text)))
// A fault of the program, not of what the user did: said so, the record set's own words after.
#define CDS_FAULT(text) programFault(prefixed(this, text))

static void fire(const ClientDataSet::Event& e, ClientDataSet& ds) {
    if (e) e(ds);
}

bool ClientDataSet::isReadOnly() const { return d->readOnly; }

void ClientDataSet::setFieldDefs(const FieldDefs& defs) {
    if (isActive()) close();
    fields_ = defs;
    fixedFields_ = !defs.isEmpty();
    d->shape = Impl::Shape{};
}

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

void ClientDataSet::setParam(const QString& name, const QVariant& value) {
    QString n = name.startsWith(u':') ? name.mid(1) : name;
    params_.insert(n.isUpper() ? n : n.toUpper(), value);
}

// ---- open, close ------------------------------------------------------------------------

void ClientDataSet::open() { openWith(nullptr); }

void ClientDataSet::open(const std::function<void(const FetchedRows&)>& eachPart) { openWith(&eachPart); }

void ClientDataSet::openWith(const std::function<void(const FetchedRows&)>* eachPart) {
    if (isActive()) close();
    if (!provider_) throw CDS_FAULT(QStringLiteral("Missing data provider or data packet"));
    FetchedRows& rs = d->fetched;
    auto dropOnError = qScopeGuard([this] {
        d->rows.clear();
        d->reshaped();
        d->dropFetched();
    });
    provider_->fetch(commandText_, params_, rs, eachPart);

    // A statement run again hands over the very column list it gave last time (the
    // connection keeps one per prepared statement): its fields and their places stand.
    Impl::Shape& shape = d->shape;
    const bool sameShape = !rs.columns.isEmpty() && rs.columns.constData() == shape.columns.constData() &&
                           rs.columns.size() == shape.columns.size();
    if (!sameShape) {
        Impl::Shape made;
        if (fixedFields_) {
            made.fields = fields_;
            made.map.reserve(fields_.size());
            for (int f = 0; f < fields_.size(); ++f) {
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
        if (d->cells.size() < size_t(n) * size_t(nf)) d->cells.resize(size_t(n) * size_t(nf));
        for (int r = 0; r < n; ++r) {
            RowPtr made = d->newRow();
            made->fetched = r;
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
                if (above && rs.sameAsAbove(r, c)) v = above->values[f];
                else v = rs.value(r, c);
                if (!holdsFieldType(fields[f].type, v)) v = loadedFieldValue(fields[f], v);
            }
            row.ordinal = double(r);
            rows.push_back(std::move(made));
        }
        rs.release();
    }
    dropOnError.dismiss();
    becomeOpen(fields, false);
}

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
            for (int f = 0; f < nf; ++f)
                if (QVariant v = loadedFieldValue(fields[f], src[map[f]]); v.isValid()) cells.append({f, std::move(v)});
            row->packed = PacketRow(nf, cells);
        } else {
            // The file's own fields: the values mostly have their field's type already, and
            // then the row shares the file's cells.
            row->packed = src;
            row->packed.setWidth(nf);
            for (qsizetype i = 0; i < src.cellCount(); ++i) {
                const int column = src.columnAt(i);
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

// ---- navigation ------------------------------------------------------------------------

int ClientDataSet::recordCount() const { return isActive() ? int(d->rows.size()) : 0; }

namespace {
// A change of row first settles the edit in progress: posted when changed, else abandoned.
void checkBrowseMode(ClientDataSet& ds) {
    if (!ds.isActive())
        throw PlatformError(prefixed(&ds, QStringLiteral("Cannot perform this operation on a closed dataset")));
    if (ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert) {
        if (ds.modified()) ds.post();
        else ds.cancel();
    }
}
} // namespace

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
    if (row == cur_) return;
    if (row < 0 || row >= int(d->rows.size())) return;
    // Abandoning a new row shifts the rows after it: follow the row, not the number.
    const RowPtr target = d->rows[size_t(row)];
    const quint64 shifts = d->shifts;
    checkBrowseMode(*this);
    row = d->follow(target.get(), row, shifts);
    if (row < 0 || row == cur_) return;
    cur_ = row;
    bof_ = eof_ = false;
    emit currentChanged(cur_);
}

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
    if (state_ == State::Browse) edit();
    d->buffer[field] = nv;
    modified_ = true;
    emit rowChanged(cur_);
}

void ClientDataSet::setValue(const QString& field, const QVariant& v) { setValue(requireField(field), v); }
void ClientDataSet::setAsString(const QString& field, const QString& text) { setValue(requireField(field), text); }
void ClientDataSet::setAsFloat(const QString& field, double v) { setValue(requireField(field), v); }
void ClientDataSet::setAsInteger(const QString& field, qint64 v) { setValue(requireField(field), v); }

QVariant ClientDataSet::rowValue(int row, int field) const {
    if (!isActive() || row < 0 || row >= int(d->rows.size()) || field < 0 || field >= fields_.size()) return {};
    if (row == cur_ && (state_ == State::Edit || state_ == State::Insert)) return d->buffer.value(field);
    return d->at(*d->rows[size_t(row)], field);
}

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

void ClientDataSet::beginInsert(bool atEnd) {
    fire(BeforeInsert, *this);
    const int n = int(d->rows.size());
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
    d->materialize(row);
    d->buffer = row.values;
    state_ = State::Edit;
    modified_ = false;
    emit stateChanged();
}

void ClientDataSet::post() {
    if (state_ != State::Edit && state_ != State::Insert) return;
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
        if (!sameRow(row->values, d->buffer)) {
            row->original = row->values;
            row->values = d->buffer;
            row->status = Row::Modified;
            d->log.push_back(row);
        }
    } else {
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
        d->materialize(*row);
        row->original = row->values;
        row->status = Row::Deleted;
        d->log.push_back(row);
        break;
    case Row::Modified:
        row->status = Row::Deleted;
        break;
    case Row::Inserted:
        d->log.erase(std::remove(d->log.begin(), d->log.end(), row), d->log.end());
        break;
    default:
        break;
    }
    d->rows.erase(d->rows.begin() + pos);
    d->erased(pos);
    const int n = int(d->rows.size());
    if (cur_ >= n) cur_ = n - 1;
    bof_ = eof_ = n == 0;
    emit rowRemoved(pos);
    emit currentChanged(cur_);
    if (wasEditing) emit stateChanged();
    fire(AfterDelete, *this);
}

// ---- change log ------------------------------------------------------------------------

int ClientDataSet::changeCount() const { return int(d->log.size()); }

int ClientDataSet::applyUpdates(int maxErrors) {
    checkBrowseMode(*this);
    lastApplyError_.clear();
    if (d->log.empty()) return 0;
    if (!provider_) throw CDS_FAULT(QStringLiteral("Missing data provider or data packet"));
    QVector<Change> changes;
    changes.reserve(int(d->log.size()));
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
        if (res.refused.contains(int(i))) {
            kept.push_back(r);
            continue;
        }
        if (r->status == Row::Inserted) {
            insertionApplied = true;
            r->status = Row::Clean;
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
    if (idx < 0) idx = n == 0 ? -1 : qBound(0, cur_ < 0 ? 0 : cur_, n - 1);
    cur_ = idx;
    bof_ = eof_ = n == 0;
    emit dataReset();
    emit currentChanged(cur_);
}

} // namespace plat
