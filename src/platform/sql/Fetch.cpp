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

QVector<ColumnInfo> describeColumns(Status& s, IMessageMetadata* meta) {
    const unsigned n = meta->getCount(&s.w);
    QVector<ColumnInfo> cols;
    cols.reserve(int(n));
    for (unsigned i = 0; i < n; ++i) {
        ColumnInfo c;
        c.name = QString::fromUtf8(meta->getAlias(&s.w, i));
        if (c.name.isEmpty()) c.name = QString::fromUtf8(meta->getField(&s.w, i));
        c.relation = QString::fromUtf8(meta->getRelation(&s.w, i));
        c.sqlType = int(meta->getType(&s.w, i) & ~1u);
        c.subType = meta->getSubType(&s.w, i);
        c.length = int(meta->getLength(&s.w, i));
        c.scale = meta->getScale(&s.w, i);
        c.nullable = meta->isNullable(&s.w, i);
        cols.push_back(c);
    }
    return cols;
}

std::vector<OutField> layout(Status& s, IMessageMetadata* meta) {
    const unsigned n = meta->getCount(&s.w);
    std::vector<OutField> f(n);
    for (unsigned i = 0; i < n; ++i) {
        f[i] = {meta->getOffset(&s.w, i), meta->getNullOffset(&s.w, i), meta->getType(&s.w, i) & ~1u,
                meta->getLength(&s.w, i), meta->getScale(&s.w, i), meta->getSubType(&s.w, i)};
    }
    return f;
}

namespace {

QVariant scaled(qint64 v, int scale) {
    if (scale < 0) return QVariant::fromValue(Decimal{v, -scale});
    if (scale > 0) return QVariant::fromValue(v * pow10i(scale));
    return QVariant::fromValue(v);
}

// True when the text at the same place of the previous row's message had the same bytes.
bool sameText(const unsigned char* prevBase, const OutField& f, const unsigned char* bytes, unsigned len) {
    if (!prevBase || get<ISC_SHORT>(prevBase + f.nullOffset) != 0) return false;
    const unsigned char* at = prevBase + f.offset;
    if (f.type == SQL_VARYING) {
        if (get<ISC_USHORT>(at) != len) return false;
        at += 2;
    }
    return std::memcmp(at, bytes, len) == 0;
}

// prevBase/prevRow: the previous row's message and values. A text equal to the one above
// it shares that QString instead of being decoded and allocated again (flags, codes and
// dates repeat down a column).
QVector<QVariant> readRow(Status& s, IAttachment* att, ITransaction* tra, const std::vector<OutField>& fields,
                          const unsigned char* base, const unsigned char* prevBase = nullptr,
                          const QVector<QVariant>* prevRow = nullptr) {
    if (!prevRow || prevRow->size() != qsizetype(fields.size())) prevBase = nullptr;
    // Every slot starts null; a value is moved into its place.
    QVector<QVariant> row(qsizetype(fields.size()));
    QVariant* slot = row.data();
    for (size_t i = 0; i < fields.size(); ++i) {
        const OutField& f = fields[i];
        QVariant& out = *slot++;
        if (get<ISC_SHORT>(base + f.nullOffset) != 0) continue;
        const unsigned char* at = base + f.offset;
        switch (f.type) {
        case SQL_TEXT:
            // Fixed-width texts keep their padding.
            if (sameText(prevBase, f, at, f.length)) out = (*prevRow)[qsizetype(i)];
            else out = QVariant(decodeCodePage(reinterpret_cast<const char*>(at), qsizetype(f.length), CodePage::Big5));
            break;
        case SQL_VARYING: {
            const ISC_USHORT len = get<ISC_USHORT>(at);
            if (sameText(prevBase, f, at + 2, len)) out = (*prevRow)[qsizetype(i)];
            else out = QVariant(decodeCodePage(reinterpret_cast<const char*>(at + 2), qsizetype(len), CodePage::Big5));
            break;
        }
        case SQL_SHORT: out = QVariant(scaled(get<ISC_SHORT>(at), f.scale)); break;
        case SQL_LONG: out = QVariant(scaled(get<ISC_LONG>(at), f.scale)); break;
        case SQL_INT64: out = QVariant(scaled(get<ISC_INT64>(at), f.scale)); break;
        case SQL_FLOAT: out = QVariant(double(get<float>(at))); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: out = QVariant(get<double>(at)); break;
        case SQL_BOOLEAN: out = QVariant(bool(*at)); break;
        case SQL_TYPE_DATE: {
            unsigned y, m, d;
            util()->decodeDate(get<ISC_DATE>(at), &y, &m, &d);
            out = QVariant(QDate(int(y), int(m), int(d)));
            break;
        }
        case SQL_TYPE_TIME: {
            unsigned h, mi, sec, frac;
            util()->decodeTime(get<ISC_TIME>(at), &h, &mi, &sec, &frac);
            out = QVariant(QTime(int(h), int(mi), int(sec), int(frac / 10)));
            break;
        }
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP ts = get<ISC_TIMESTAMP>(at);
            unsigned y, m, d, h, mi, sec, frac;
            util()->decodeDate(ts.timestamp_date, &y, &m, &d);
            util()->decodeTime(ts.timestamp_time, &h, &mi, &sec, &frac);
            out = QVariant(QDateTime(QDate(int(y), int(m), int(d)), QTime(int(h), int(mi), int(sec), int(frac / 10))));
            break;
        }
        case SQL_BLOB: {
            const QByteArray data = readBlob(s, att, tra, get<ISC_QUAD>(at));
            if (f.subType == 1) out = QVariant(CodePage::decode(data));
            else out = QVariant(data);
            break;
        }
        default: break;
        }
    }
    return row;
}

} // namespace

void Statement::fetchAll(Status& s, ITransaction* tra, QVector<QVector<QVariant>>& rows) {
    std::vector<unsigned char>& out = outBuf_;
    out.assign(outLength_ + 8, 0);
    if (isSelect()) {
        IResultSet* cur = st_->openCursor(&s.w, tra, inMeta_, inData(), out_, 0);
        auto releaseCursor = qScopeGuard([cur] { cur->release(); });
        std::vector<unsigned char>& prev = prevBuf_;
        prev.assign(out.size(), 0);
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
    const bool hasOut = !columns_.isEmpty();
    st_->execute(&s.w, tra, inMeta_, inData(), hasOut ? out_ : nullptr, hasOut ? out.data() : nullptr);
    if (hasOut) rows.push_back(readRow(s, att_, tra, fields_, out.data()));
}

} // namespace fb
} // namespace plat
