#pragma once
#include <functional>
// A statement prepared on one attachment, with what every run needs: its described input
// and output, the row layout, and the input layout of the previous run (reused while the
// values keep their kinds and fit). Move-only: it frees the statement and its metadata when
// it goes. Internal to platform/sql; every call runs on the connection's watched thread.
#include "Connection.h"
#include "Firebird.h"

#include <QHashFunctions>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plat::fb {

template <typename T> void put(unsigned char* at, T v) { std::memcpy(at, &v, sizeof v); }
template <typename T> T get(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// One output column's place in the row message, computed once rather than asked per value.
struct OutField {
    unsigned offset, nullOffset, type, length;
    int scale, subType;
};

// A row message as a whole: its columns' places, its length, and where the blob columns'
// values go (read with the row, as they need its transaction). Shared by a statement with
// the rows fetched from it.
struct RowLayout {
    std::vector<OutField> fields;
    size_t stride = 0;            // message length, rounded up so every row starts aligned
    std::vector<int> blobSlot;    // per column: its place among the blob columns, -1 for others
    int blobCount = 0;
};

// How one parameter travels: our own type per value kind.
struct ParamSig {
    unsigned type = 0;     // SQL_* without the null bit
    unsigned length = 0;
    int scale = 0;
    bool described = false;   // null: sent as the parameter's own type
    bool operator==(const ParamSig& o) const {
        return type == o.type && length == o.length && scale == o.scale && described == o.described;
    }
};

class Statement {
public:
    // The text goes through the code page: literals in it are bytes too.
    static Statement prepare(Status& s, Firebird::IAttachment* att, Firebird::ITransaction* tra,
                             const QString& sql, int dialect);
    Statement(Statement&& o) noexcept;
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Opens a cursor (a SELECT, also one that locks its rows).
    bool isSelect() const;
    // A plain SELECT, the one kind that cannot write.
    bool isReadOnly() const;
    // A change of the schema.
    bool isDdl() const;
    const QVector<ColumnInfo>& columns() const { return columns_; }

    // The input message for params (Binding.cpp); a blob parameter is written in tra.
    void bind(Status& s, Firebird::ITransaction* tra, const QVector<QVariant>& params);
    // Runs it with the bound values and appends every row it gives (Fetch.cpp); a statement
    // with output parameters (EXECUTE PROCEDURE, RETURNING) gives one.
    void fetchAll(Status& s, Firebird::ITransaction* tra, QVector<QVector<QVariant>>& rows);
    // The same, each row kept as its message bytes (Fetch.cpp); into is emptied first.
    // With part: each time into holds partRows rows, and at the end, part is handed into
    // and is to leave it empty (or holding an emptied block to reuse).
    void fetchInto(Status& s, Firebird::ITransaction* tra, FetchedRows& into,
                   const std::function<void(FetchedRows&)>* part = nullptr, int partRows = 0);
    // Runs it with the bound values: the rows it touched (fetched, for a SELECT); without
    // counted, 0 for a change, whose count would be another question to the engine.
    qint64 run(Status& s, Firebird::ITransaction* tra, bool counted = true);
    // The same for a change whose first output (RETURNING 1) is null when it touched no row:
    // 0 or 1 from the execute's own answer. A change of more rows fails in the engine.
    qint64 runReturning(Status& s, Firebird::ITransaction* tra);
    // Runs it with no messages at all.
    void runUnbound(Status& s, Firebird::ITransaction* tra);

private:
    Statement(Firebird::IAttachment* att, Firebird::IStatement* st) : att_(att), st_(st) {}
    void release() noexcept;
    // The bound input, as the engine's calls take it.
    unsigned char* inData() { return inBuf_.empty() ? nullptr : inBuf_.data(); }

    Firebird::IAttachment* att_ = nullptr;   // not owned
    Firebird::IStatement* st_ = nullptr;
    unsigned type_ = 0;
    Firebird::IMessageMetadata* in_ = nullptr;
    unsigned inCount_ = 0;
    std::vector<unsigned> inTypes_, inLengths_;
    Firebird::IMessageMetadata* out_ = nullptr;
    unsigned outLength_ = 0;
    QVector<ColumnInfo> columns_;
    std::vector<OutField> fields_;
    std::shared_ptr<const RowLayout> rowLayout_;
    // The input layout of the last bind, and the layout it was built for.
    Firebird::IMessageMetadata* inMeta_ = nullptr;   // null while the statement takes no input
    Firebird::IMessageMetadata* lastIn_ = nullptr;
    std::vector<ParamSig> lastSig_;
    std::vector<unsigned> inOffsets_, inNullOffsets_;
    unsigned inLength_ = 0;
    // Reused from run to run so that a run allocates no scratch of its own.
    std::vector<QByteArray> inBytes_;
    std::vector<ParamSig> inSig_;
    std::vector<unsigned char> inBuf_, outBuf_, prevBuf_;
    // Rows of the last run: a statement run again (the children of each root) mostly
    // returns as many, so the result is reserved at once instead of grown row by row.
    qsizetype lastRows_ = 0;
};

// The statements of one attachment, prepared once per text and kept for its life (up to a
// limit, past which they all go and the cache starts over).
class StatementCache {
public:
    Statement& get(Status& s, Firebird::IAttachment* att, Firebird::ITransaction* tra, const QString& sql,
                   int dialect);
    // Takes the statement out of the cache and empties it.
    Statement takeAll(const QString& sql);
    void clear() {
        statements_.clear();
        forget();
    }

private:
    void forget() {
        last_ = nullptr;
        lastText_ = QString();
    }
    std::unordered_map<QString, Statement> statements_;
    // The last text asked for and its statement. The text is held, so its data cannot be
    // freed and reused meanwhile: the same data again is the same text, found without hashing
    // it (a record set's generated UPDATE of PROD_ITEM runs to some 700 characters).
    QString lastText_;
    Statement* last_ = nullptr;
};

// Defined where the row message is decoded (Fetch.cpp).
QVector<ColumnInfo> describeColumns(Status& s, Firebird::IMessageMetadata* meta);
std::vector<OutField> layout(Status& s, Firebird::IMessageMetadata* meta);
std::shared_ptr<const RowLayout> rowLayout(const std::vector<OutField>& fields, unsigned messageLength);

} // namespace plat::fb
