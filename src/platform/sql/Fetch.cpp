/*
 * Runs a prepared statement whose parameters are already bound and turns Firebird's output
 * messages into rows. The message's metadata is read into column descriptions and field offsets,
 * and both ways of reading work from these. fetchAll decodes each row into QVariants as it
 * arrives; fetchInto keeps the raw messages side by side in a FetchedRows, which decodes a cell
 * when value() asks for it. Blobs are read during the fetch in both cases, since a message holds
 * just their id and reading them takes the transaction. FetchedRows can also be filled in parts
 * and joined again with append().
 */
#include "Blob.h"
#include "Statement.h"

#include "platform/core/CodePage.h"

#include <QDate>
#include <QDateTime>
#include <QScopeGuard>
#include <QTime>

using namespace Firebird;

namespace plat {

// In CodePage.cpp: decodes bytes in place, without a QByteArray per fetched value.
QString decodeCodePage(const char* data, qsizetype size, int codePage);

namespace fb {

namespace {

// Firebird's type codes end here: above this layer a column is a field type.
FieldType fieldTypeOf(unsigned sqlType, int subType, int scale) {
    // Expects the type code with its nullable bit cleared. An integer code with a negative scale
    // is a NUMERIC or DECIMAL column, so SQL_LONG with scale -2 becomes Decimal; blob subtype 1 is
    // text.
    switch (sqlType) {
    case SQL_VARYING:
    case SQL_TEXT: return FieldType::String;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return scale < 0 ? FieldType::Decimal : FieldType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FieldType::Float;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_TIMESTAMP: return FieldType::DateTime;
    case SQL_BOOLEAN: return FieldType::Boolean;
    case SQL_BLOB: return subType == 1 ? FieldType::Memo : FieldType::Blob;
    default: return FieldType::String;
    }
}

} // namespace

QVector<ColumnInfo> describeColumns(Status& s, IMessageMetadata* meta) {
    const unsigned n = meta->getCount(&s.w);
    QVector<ColumnInfo> cols;
    cols.reserve(int(n));
    for (unsigned i = 0; i < n; ++i) {
        ColumnInfo c;
        c.name = QString::fromUtf8(meta->getAlias(&s.w, i));
        // A column with an empty alias goes by its field's name.
        if (c.name.isEmpty()) c.name = QString::fromUtf8(meta->getField(&s.w, i));
        c.relation = QString::fromUtf8(meta->getRelation(&s.w, i));
        c.length = int(meta->getLength(&s.w, i));
        c.scale = meta->getScale(&s.w, i);
        // The lowest bit of Firebird's type code says nullable: 497 is a nullable SQL_LONG (496).
        // It is masked off so that the switch matches, and nullability is asked for separately.
        c.type = fieldTypeOf(meta->getType(&s.w, i) & ~1u, meta->getSubType(&s.w, i), c.scale);
        c.nullable = meta->isNullable(&s.w, i);
        cols.push_back(c);
    }
    return cols;
}

// Entry i belongs to column i of describeColumns, so one index serves both lists.
std::vector<OutField> layout(Status& s, IMessageMetadata* meta) {
    const unsigned n = meta->getCount(&s.w);
    std::vector<OutField> f(n);
    for (unsigned i = 0; i < n; ++i) {
        f[i] = {meta->getOffset(&s.w, i), meta->getNullOffset(&s.w, i), meta->getType(&s.w, i) & ~1u,
                meta->getLength(&s.w, i), meta->getScale(&s.w, i), meta->getSubType(&s.w, i)};
    }
    return f;
}

std::shared_ptr<const RowLayout> rowLayout(const std::vector<OutField>& fields, unsigned messageLength) {
    auto l = std::make_shared<RowLayout>();
    l->fields = fields;
    // Rounded up to a multiple of 8, so that each row's message in a block starts at such an
    // offset: 21 bytes take 24, 16 stay 16.
    l->stride = (size_t(messageLength) + 7) / 8 * 8;
    l->blobSlot.reserve(fields.size());
    // Blob columns are numbered in column order and others get -1: text, blob, integer, blob gives
    // -1, 0, -1, 1 and a count of 2. readBlobs stores in this order and value() looks up by it.
    for (const OutField& f : fields) l->blobSlot.push_back(f.type == SQL_BLOB ? l->blobCount++ : -1);
    return l;
}

namespace {

// 12345 with scale -2 becomes Decimal{12345, 2}, that is 123.45; 5 with scale 2 becomes 500.
QVariant scaled(qint64 v, int scale) {
    if (scale < 0) return QVariant::fromValue(Decimal{v, -scale});
    if (scale > 0) return QVariant::fromValue(v * pow10i(scale));
    return QVariant::fromValue(v);
}

// True when the field is a text (not null in base) and the previous row's message holds it
// with the same bytes.
bool sameTextAsAbove(const OutField& f, const unsigned char* base, const unsigned char* prevBase) {
    if (f.type != SQL_TEXT && f.type != SQL_VARYING) return false;
    // A null indicator of 0 means a value is there. The bytes of a null field mean nothing, so
    // they are not compared.
    if (!prevBase || get<ISC_SHORT>(prevBase + f.nullOffset) != 0) return false;
    const unsigned char* at = base + f.offset;
    // A VARCHAR starts with its two-byte length. Comparing that too makes texts of different
    // length differ at once, and bytes left over behind a shorter text are not looked at: "AB"
    // compares 4 bytes.
    const unsigned len = f.type == SQL_TEXT ? f.length : 2u + get<ISC_USHORT>(at);   // with its length
    return std::memcmp(at, prevBase + f.offset, len) == 0;
}

// A value that is not null, of any type but a blob.
QVariant decodeValue(const OutField& f, const unsigned char* base) {
    const unsigned char* at = base + f.offset;
    switch (f.type) {
    case SQL_TEXT:
        // Fixed-width texts keep their padding.
        return QVariant(decodeCodePage(reinterpret_cast<const char*>(at), qsizetype(f.length), CodePage::Big5));
    case SQL_VARYING:
        return QVariant(decodeCodePage(reinterpret_cast<const char*>(at + 2), qsizetype(get<ISC_USHORT>(at)), CodePage::Big5));
    case SQL_SHORT: return scaled(get<ISC_SHORT>(at), f.scale);
    case SQL_LONG: return scaled(get<ISC_LONG>(at), f.scale);
    case SQL_INT64: return scaled(get<ISC_INT64>(at), f.scale);
    case SQL_FLOAT: return QVariant(double(get<float>(at)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return QVariant(get<double>(at));
    case SQL_BOOLEAN: return QVariant(bool(*at));
    case SQL_TYPE_DATE: {
        unsigned y, m, d;
        util()->decodeDate(get<ISC_DATE>(at), &y, &m, &d);
        return QVariant(QDate(int(y), int(m), int(d)));
    }
    case SQL_TYPE_TIME: {
        unsigned h, mi, sec, frac;
        util()->decodeTime(get<ISC_TIME>(at), &h, &mi, &sec, &frac);
        // Firebird counts fractions in ten-thousandths of a second and QTime in milliseconds: 1234
        // becomes 123 ms, the last digit dropped.
        return QVariant(QTime(int(h), int(mi), int(sec), int(frac / 10)));
    }
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = get<ISC_TIMESTAMP>(at);
        unsigned y, m, d, h, mi, sec, frac;
        util()->decodeDate(ts.timestamp_date, &y, &m, &d);
        util()->decodeTime(ts.timestamp_time, &h, &mi, &sec, &frac);
        return QVariant(QDateTime(QDate(int(y), int(m), int(d)), QTime(int(h), int(mi), int(sec), int(frac / 10))));
    }
    default: return {};
    }
}

// The field must not be null: callers check the indicator first, as the id means nothing
// otherwise. Subtype 1 is decoded to text, any other stays bytes.
QVariant readBlobValue(Status& s, IAttachment* att, ITransaction* tra, const OutField& f, const unsigned char* base) {
    const QByteArray data = readBlob(s, att, tra, get<ISC_QUAD>(base + f.offset));
    return f.subType == 1 ? QVariant(CodePage::decode(data)) : QVariant(data);
}

// prevBase/prevRow: the previous row's message and values. A text equal to the one above
// it shares that QString instead of being decoded and allocated again (flags, codes and
// dates repeat down a column).
QVector<QVariant> readRow(Status& s, IAttachment* att, ITransaction* tra, const std::vector<OutField>& fields,
                          const unsigned char* base, const unsigned char* prevBase = nullptr,
                          const QVector<QVariant>* prevRow = nullptr) {
    // Without matching values above there is nothing to share. This also covers the first row,
    // whose zeroed previous message would otherwise pass for a row of empty, non-null texts.
    if (!prevRow || prevRow->size() != qsizetype(fields.size())) prevBase = nullptr;
    // Every slot starts null; a value is moved into its place.
    QVector<QVariant> row(qsizetype(fields.size()));
    QVariant* slot = row.data();
    for (size_t i = 0; i < fields.size(); ++i) {
        const OutField& f = fields[i];
        QVariant& out = *slot++;
        // Null: the slot stays an invalid QVariant.
        if (get<ISC_SHORT>(base + f.nullOffset) != 0) continue;
        if (sameTextAsAbove(f, base, prevBase)) out = (*prevRow)[qsizetype(i)];
        else if (f.type == SQL_BLOB) out = readBlobValue(s, att, tra, f, base);
        else out = decodeValue(f, base);
    }
    return row;
}

} // namespace

// Rows are added to the end of rows, which must come in empty: the last row in it is taken to be
// the one held in prev.
void Statement::fetchAll(Status& s, ITransaction* tra, QVector<QVector<QVariant>>& rows) {
    std::vector<unsigned char>& out = outBuf_;
    out.assign(outLength_ + 8, 0);
    if (isSelect()) {
        IResultSet* cur = st_->openCursor(&s.w, tra, inMeta_, inData(), out_, 0);
        auto releaseCursor = qScopeGuard([cur] { cur->release(); });
        std::vector<unsigned char>& prev = prevBuf_;
        // Both buffers need the same size, as they change places after each row.
        prev.assign(out.size(), 0);
        // The previous run's row count serves as a guess at this one's.
        rows.reserve(lastRows_);
        // Each row is fetched into the other buffer, so the previous message stays to compare.
        while (cur->fetchNext(&s.w, out.data()) == IStatus::RESULT_OK) {
            const QVector<QVariant>* above = rows.isEmpty() ? nullptr : &rows.constLast();
            QVector<QVariant> row = readRow(s, att_, tra, fields_, out.data(), prev.data(), above);
            rows.push_back(std::move(row));
            out.swap(prev);
        }
        lastRows_ = rows.size();
        cur->close(&s.w);   // releases the cursor when it succeeds
        releaseCursor.dismiss();
        return;
    }
    // No cursor here: a statement with output columns, such as one with RETURNING, gives its one
    // row through execute itself.
    const bool hasOut = !columns_.isEmpty();
    st_->execute(&s.w, tra, inMeta_, inData(), hasOut ? out_ : nullptr, hasOut ? out.data() : nullptr);
    if (hasOut) rows.push_back(readRow(s, att_, tra, fields_, out.data()));
}

// Without part, the whole result ends up in into. With it, into is handed over each time it holds
// partRows rows and once more at the end; a statement without columns hands over nothing.
void Statement::fetchInto(Status& s, ITransaction* tra, FetchedRows& into,
                          const std::function<void(FetchedRows&)>* part, int partRows) {
    const RowLayout& layout = *rowLayout_;
    const size_t stride = layout.stride;
    // Needed again after each part: the receiver may have moved the block out or put a used one in
    // its place, so columns, layout and stride are set afresh.
    const auto start = [&] {
        into.clear();
        into.columns = columns_;
        into.layout_ = rowLayout_;
        into.stride_ = stride;
    };
    start();
    // The blobs of the row just fetched, while the transaction lasts.
    const auto readBlobs = [&](const unsigned char* base) {
        if (layout.blobCount == 0) return;
        for (const OutField& f : layout.fields) {
            if (f.type != SQL_BLOB) continue;
            // A null blob still takes its place, so that each row has exactly blobCount entries
            // and value() can compute the index.
            if (get<ISC_SHORT>(base + f.nullOffset) != 0) into.blobs_.emplace_back();
            else into.blobs_.push_back(readBlobValue(s, att_, tra, f, base));
        }
    };
    if (!isSelect()) {
        if (columns_.isEmpty()) {
            st_->execute(&s.w, tra, inMeta_, inData(), nullptr, nullptr);
            return;
        }
        into.bytes_.assign(stride + 8, 0);
        st_->execute(&s.w, tra, inMeta_, inData(), out_, into.bytes_.data());
        into.rows_ = 1;
        readBlobs(into.bytes_.data());
        if (part) (*part)(into);
        return;
    }
    IResultSet* cur = st_->openCursor(&s.w, tra, inMeta_, inData(), out_, 0);
    auto releaseCursor = qScopeGuard([cur] { cur->release(); });
    const qsizetype expected = part ? qsizetype(partRows) : lastRows_;
    // One row more than expected, because the loop makes room for a row before it learns that
    // there is none left.
    into.bytes_.reserve(size_t(expected + 1) * stride + 8);
    qsizetype total = 0;
    // Each row is fetched straight into its place at the end of the block.
    for (;;) {
        std::vector<unsigned char>& block = into.bytes_;
        // Kept as an offset, since the resize below may move the block.
        const size_t at = size_t(into.rows_) * stride;
        block.resize(at + stride + 8);   // the engine may write past the message's own length
        if (cur->fetchNext(&s.w, block.data() + at) != IStatus::RESULT_OK) break;
        readBlobs(block.data() + at);
        ++into.rows_;
        ++total;
        if (part && into.rows_ >= partRows) {
            // Cuts off the spare 8 bytes. append() may take this buffer over whole and later
            // insert at its end, where leftover bytes would shift every following row.
            block.resize(size_t(into.rows_) * stride);
            (*part)(into);
            start();
            into.bytes_.reserve(size_t(partRows + 1) * stride + 8);
        }
    }
    // Drops the place made for the fetch that found no row, and the spare bytes.
    into.bytes_.resize(size_t(into.rows_) * stride);
    // The count over all parts; into.rows_ holds just the last one's.
    lastRows_ = total;
    cur->close(&s.w);   // releases the cursor when it succeeds
    releaseCursor.dismiss();
    // This part may be empty: 2048 rows in parts of 1024 give two full parts and an empty one.
    // With no rows at all it still brings the columns.
    if (part) (*part)(into);
}

} // namespace fb

// The first part is taken over whole, with its columns and layout; later ones are copied behind
// it. In both cases part comes back empty, its buffer ready for refilling.
void FetchedRows::append(FetchedRows&& part) {
    if (rows_ == 0) {
        std::vector<unsigned char> room = std::move(bytes_);
        *this = std::move(part);
        room.clear();
        part.bytes_ = std::move(room);   // the caller may fill it again
        // A defaulted move copies a plain number and leaves the source's as it was, so the count
        // is reset by hand.
        part.rows_ = 0;
        part.blobs_.clear();
        return;
    }
    if (part.rows_ == 0) return;
    Q_ASSERT(part.stride_ == stride_);
    bytes_.insert(bytes_.end(), part.bytes_.begin(), part.bytes_.begin() + ptrdiff_t(size_t(part.rows_) * stride_));
    rows_ += part.rows_;
    // Blobs follow in row order, which keeps the row * blobCount index right across the joined
    // parts.
    for (QVariant& b : part.blobs_) blobs_.push_back(std::move(b));
    part.clear();
}

FetchedRows::FetchedRows() = default;
FetchedRows::~FetchedRows() = default;
FetchedRows::FetchedRows(FetchedRows&&) noexcept = default;
FetchedRows& FetchedRows::operator=(FetchedRows&&) noexcept = default;

bool FetchedRows::isNull(int row, int column) const {
    // Checked in debug builds only; keeping to the range is up to the caller.
    Q_ASSERT(row >= 0 && row < rows_ && column >= 0 && size_t(column) < layout_->fields.size());
    return fb::get<ISC_SHORT>(message(row) + layout_->fields[size_t(column)].nullOffset) != 0;
}

QVariant FetchedRows::value(int row, int column) const {
    if (isNull(row, column)) return {};
    const fb::OutField& f = layout_->fields[size_t(column)];
    // With two blob columns, the second one (slot 1) of row 3 is entry 3 * 2 + 1 = 7.
    if (f.type == SQL_BLOB) return blobs_[size_t(row) * size_t(layout_->blobCount) + size_t(layout_->blobSlot[size_t(column)])];
    return fb::decodeValue(f, message(row));
}

// Tells of equal texts only: false for row 0, for nulls and for other types, even where the values
// are equal.
bool FetchedRows::sameAsAbove(int row, int column) const {
    if (row <= 0 || isNull(row, column)) return false;
    return fb::sameTextAsAbove(layout_->fields[size_t(column)], message(row), message(row - 1));
}

// The buffers keep their capacity for the next fill, and layout_ and stride_ stay as they were.
void FetchedRows::clear() {
    columns = {};   // clear() would copy a shared list first
    bytes_.clear();
    blobs_.clear();
    rows_ = 0;
}

void FetchedRows::release() {
    clear();
    // Swapping with an empty vector gives the memory back, which clear() does not.
    std::vector<unsigned char>().swap(bytes_);
    std::vector<QVariant>().swap(blobs_);
}

} // namespace plat
