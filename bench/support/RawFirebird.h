#pragma once
// The raw Firebird OO API doing what the SQL layer does, for benchmarks to compare against:
// one attachment, a statement prepared once, each run in its own committed transaction
// with the same transaction settings (reads read-only, writes read-write).
#include "platform/core/CodePage.h"
#include "platform/sql/NamedConnectionStore.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <firebird/Interface.h>
#include <ibase.h>
#include <vector>

namespace rawfb {

class RawFirebird {
public:
    explicit RawFirebird(const plat::ConnectionParams& p);
    // Transactions wait lockTimeoutSeconds instead of the params' own.
    RawFirebird(const plat::ConnectionParams& p, int lockTimeoutSeconds);
    ~RawFirebird();
    RawFirebird(const RawFirebird&) = delete;
    RawFirebird& operator=(const RawFirebird&) = delete;

    Firebird::ThrowStatusWrapper& status() { return status_; }
    Firebird::IAttachment* attachment() const { return att_; }
    Firebird::IUtil* util() const { return util_; }
    Firebird::ITransaction* begin();       // read-write, waiting on locks
    Firebird::ITransaction* beginRead();   // read-only, read committed: an open's transaction
    // Prepared once per call site; the caller frees it (or lets the destructor do it).
    Firebird::IStatement* prepare(Firebird::ITransaction* tra, const char* sql);

private:
    Firebird::IMaster* master_;
    Firebird::IUtil* util_;
    Firebird::IStatus* raw_;
    Firebird::ThrowStatusWrapper status_;
    Firebird::IAttachment* att_ = nullptr;
    std::vector<unsigned char> tpb_, readTpb_;
    std::vector<Firebird::IStatement*> statements_;
};

// Inline, so the raw side's per-row work compiles as it did when each benchmark had its own.

// Where each field of a message and its null flag lie, and its type: read from the metadata
// once per statement, as the SQL layer does, not asked for again per value.
class MessageLayout {
public:
    struct Field {
        unsigned offset, nullOffset, type;
    };
    MessageLayout() = default;
    MessageLayout(Firebird::ThrowStatusWrapper& s, Firebird::IMessageMetadata* meta) {
        const unsigned n = meta->getCount(&s);
        fields_.reserve(n);
        for (unsigned i = 0; i < n; ++i)
            fields_.push_back({meta->getOffset(&s, i), meta->getNullOffset(&s, i), meta->getType(&s, i) & ~1u});
    }
    const Field& operator[](unsigned i) const { return fields_[i]; }
    unsigned size() const { return unsigned(fields_.size()); }

private:
    std::vector<Field> fields_;
};

inline bool isNull(const MessageLayout& l, const unsigned char* buf, unsigned c) {
    return *reinterpret_cast<const short*>(buf + l[c].nullOffset) != 0;
}

// Writes v into the message at parameter i as the parameter's own type (varchar, double,
// integer, bigint; others are left as they are).
inline void bindParam(const MessageLayout& l, unsigned char* buf, unsigned i, const QVariant& v) {
    const MessageLayout::Field& f = l[i];
    unsigned char* p = buf + f.offset;
    *reinterpret_cast<short*>(buf + f.nullOffset) = 0;
    switch (f.type) {
    case SQL_VARYING: {
        const QByteArray b = plat::CodePage::encode(v.toString());
        *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
        std::memcpy(p + 2, b.constData(), size_t(b.size()));
        break;
    }
    case SQL_DOUBLE: { double d = v.toDouble(); std::memcpy(p, &d, sizeof d); break; }
    case SQL_LONG: { int x = int(v.toLongLong()); std::memcpy(p, &x, sizeof x); break; }
    case SQL_INT64: { qint64 x = v.toLongLong(); std::memcpy(p, &x, sizeof x); break; }
    default: break;
    }
}

// Writes already encoded bytes into the varchar parameter i.
inline void bindVarchar(const MessageLayout& l, unsigned char* buf, unsigned i, const QByteArray& b) {
    const MessageLayout::Field& f = l[i];
    unsigned char* p = buf + f.offset;
    *reinterpret_cast<short*>(buf + f.nullOffset) = 0;
    *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
    std::memcpy(p + 2, b.constData(), size_t(b.size()));
}

// Writes a text into the varchar parameter i.
inline void bindText(const MessageLayout& l, unsigned char* buf, unsigned i, const QString& value) {
    bindVarchar(l, buf, i, plat::CodePage::encode(value));
}

// Column c of a fetched row as text, decoded where it lies in the message; a null reads as
// the empty text.
inline QString varcharText(const MessageLayout& l, const unsigned char* buf, unsigned c) {
    const MessageLayout::Field& f = l[c];
    if (*reinterpret_cast<const short*>(buf + f.nullOffset)) return {};
    const unsigned char* p = buf + f.offset;
    return plat::CodePage::decodeBytes(reinterpret_cast<const char*>(p + 2), *reinterpret_cast<const unsigned short*>(p));
}

// Every row's message of a result, fetched straight into one block, each at a multiple of 8
// bytes so that its numbers stay aligned (as the SQL layer keeps fetched rows).
struct FetchedMessages {
    std::vector<unsigned char> bytes;
    size_t stride = 0;
    size_t count = 0;
    size_t size() const { return count; }
    const unsigned char* row(size_t i) const { return bytes.data() + i * stride; }
};

// All rows of st in a transaction of its own. Inline, as it is the timed body.
inline FetchedMessages fetchAll(RawFirebird& raw, Firebird::IStatement* st, Firebird::IMessageMetadata* in,
                                std::vector<unsigned char>& inBuf, Firebird::IMessageMetadata* out,
                                size_t messageLength, size_t expected) {
    FetchedMessages rows;
    rows.stride = (messageLength + 7) / 8 * 8;
    rows.bytes.resize(std::max<size_t>(expected, 1) * rows.stride);
    Firebird::ITransaction* t = raw.beginRead();
    Firebird::IResultSet* rs = st->openCursor(&raw.status(), t, in, inBuf.data(), out, 0);
    // Only a row beyond the expected ones goes through a message of its own, so that the end
    // of the result grows nothing.
    std::vector<unsigned char> beyond;
    for (;;) {
        const bool inBlock = (rows.count + 1) * rows.stride <= rows.bytes.size();
        if (!inBlock) beyond.resize(messageLength);
        unsigned char* at = inBlock ? rows.bytes.data() + rows.count * rows.stride : beyond.data();
        if (rs->fetchNext(&raw.status(), at) != Firebird::IStatus::RESULT_OK) break;
        if (!inBlock) {
            rows.bytes.resize(rows.bytes.size() * 2);
            std::memcpy(rows.bytes.data() + rows.count * rows.stride, beyond.data(), messageLength);
        }
        ++rows.count;
    }
    rs->close(&raw.status());
    t->commit(&raw.status());
    rows.bytes.resize(rows.count * rows.stride);
    return rows;
}

// One prepared statement, its named parameters bound as texts (named in its text as :NAME,
// sent as Firebird's '?'). Freed with itself, or with the attachment when kept till detach (so
// a timed loop does not pay for the free).
class RawStatement {
public:
    enum class Free { WithStatement, AtDetach };
    RawStatement(RawFirebird& r, const QString& namedSql, Free free = Free::WithStatement);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    void bind(unsigned index, const QString& value) { bindText(inLayout_, inBuf_.data(), index, value); }
    // Every parameter of that name.
    void bind(const QString& name, const QString& value) {
        const QByteArray b = plat::CodePage::encode(value);
        for (int i = 0; i < names_.size(); ++i) {
            if (names_[i] != name) continue;
            bindVarchar(inLayout_, inBuf_.data(), unsigned(i), b);
        }
    }
    QString text(unsigned c) const { return varcharText(outLayout_, outBuf_.data(), c); }
    // All rows in their own transaction, each as its first two columns joined by a comma.
    QStringList nodeTexts() {
        QStringList res;
        Firebird::ITransaction* t = raw_.beginRead();
        Firebird::IResultSet* rs = stmt_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == Firebird::IStatus::RESULT_OK)
            res.append(text(0) + QLatin1Char(',') + text(1));
        rs->close(&raw_.status());
        t->commit(&raw_.status());
        return res;
    }
    // All rows in t (a read transaction kept over many reads), each as its first two columns
    // joined by a comma.
    QStringList nodeTexts(Firebird::ITransaction* t) {
        QStringList res;
        Firebird::IResultSet* rs = stmt_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == Firebird::IStatus::RESULT_OK)
            res.append(text(0) + QLatin1Char(',') + text(1));
        rs->close(&raw_.status());
        return res;
    }
    // All rows in t as node texts under the text of column rootColumn, in the order they came:
    // the children of every root from one statement.
    QHash<QString, QStringList> nodeTextsByRoot(Firebird::ITransaction* t, unsigned rootColumn) {
        QHash<QString, QStringList> res;
        Firebird::IResultSet* rs = stmt_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == Firebird::IStatus::RESULT_OK)
            res[text(rootColumn)].append(text(0) + QLatin1Char(',') + text(1));
        rs->close(&raw_.status());
        return res;
    }
    // All rows in t, each as the texts of the given columns.
    std::vector<std::vector<QString>> select(Firebird::ITransaction* t, const std::vector<unsigned>& columns) {
        std::vector<std::vector<QString>> rows;
        Firebird::IResultSet* rs = stmt_->openCursor(&raw_.status(), t, in_, inBuf_.data(), out_, 0);
        while (rs->fetchNext(&raw_.status(), outBuf_.data()) == Firebird::IStatus::RESULT_OK) {
            std::vector<QString> row;
            row.reserve(columns.size());
            for (unsigned c : columns) row.push_back(varcharText(outLayout_, outBuf_.data(), c));
            rows.push_back(std::move(row));
        }
        rs->close(&raw_.status());
        return rows;
    }
    void execute(Firebird::ITransaction* t) {
        stmt_->execute(&raw_.status(), t, in_, inBuf_.data(), nullptr, nullptr);
    }

private:
    RawFirebird& raw_;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IMessageMetadata* in_ = nullptr;
    Firebird::IMessageMetadata* out_ = nullptr;
    MessageLayout inLayout_, outLayout_;
    QStringList names_;
    std::vector<unsigned char> inBuf_, outBuf_;
    Free free_;
};

// Runs the benchmarks named on the command line, or with --rounds the comparisons in rounds
// (Rounds.h); prepare() (fixtures built up front) runs first.
// A failure prints its message and gives 1.
int runBenchmarks(int argc, char** argv, void (*prepare)() = nullptr);

} // namespace rawfb
