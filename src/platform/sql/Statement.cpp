/*
 * Prepares SQL on a Firebird attachment, runs it with the input that bind has left in the
 * statement, and caches prepared statements by text. prepare asks the engine once for all the
 * metadata, so later runs use the stored layout. run, runReturning and runUnbound differ in what
 * they send and in how they learn the number of rows. A Statement owns its engine interfaces and
 * passes them on when moved, which is how it gets into and out of the cache. References from the
 * cache hold until it is cleared.
 */
#include "Statement.h"

#include "platform/core/CodePage.h"

#include <QScopeGuard>
#include <utility>

using namespace Firebird;

namespace plat::fb {

namespace {

constexpr size_t kStatementCacheLimit = 256;

} // namespace

Statement Statement::prepare(Status& s, IAttachment* att, ITransaction* tra, const QString& sql, int dialect) {
    const QByteArray text = CodePage::encode(sql);
    // From here on a failure frees what was got so far.
    Statement p(att, att->prepare(&s.w, tra, unsigned(text.size()), text.constData(), unsigned(dialect),
                                  IStatement::PREPARE_PREFETCH_METADATA));
    p.type_ = p.st_->getType(&s.w);
    p.in_ = p.st_->getInputMetadata(&s.w);
    p.inCount_ = p.in_->getCount(&s.w);
    for (unsigned i = 0; i < p.inCount_; ++i) {
        // The low bit of an SQL type code only marks it as nullable: 497 and 496 are both
        // SQL_LONG, and both are kept as 496.
        p.inTypes_.push_back(p.in_->getType(&s.w, i) & ~1u);
        p.inLengths_.push_back(p.in_->getLength(&s.w, i));
    }
    p.out_ = p.st_->getOutputMetadata(&s.w);
    p.outLength_ = p.out_->getMessageLength(&s.w);
    p.columns_ = describeColumns(s, p.out_);
    p.fields_ = layout(s, p.out_);
    p.rowLayout_ = rowLayout(p.fields_, p.outLength_);
    return p;
}

// The members' initializers have run by now, so the release() inside the assignment finds only
// null pointers.
Statement::Statement(Statement&& o) noexcept { *this = std::move(o); }

// Frees what this one held, then takes over the interfaces and leaves nulls behind, so that each
// is released once. The fields are moved by hand: a new one must be added here or a move loses it.
Statement& Statement::operator=(Statement&& o) noexcept {
    if (this == &o) return *this;
    release();
    att_ = std::exchange(o.att_, nullptr);
    st_ = std::exchange(o.st_, nullptr);
    type_ = o.type_;
    in_ = std::exchange(o.in_, nullptr);
    inCount_ = o.inCount_;
    inTypes_ = std::move(o.inTypes_);
    inLengths_ = std::move(o.inLengths_);
    out_ = std::exchange(o.out_, nullptr);
    outLength_ = o.outLength_;
    columns_ = std::move(o.columns_);
    fields_ = std::move(o.fields_);
    rowLayout_ = std::move(o.rowLayout_);
    inMeta_ = std::exchange(o.inMeta_, nullptr);
    lastIn_ = std::exchange(o.lastIn_, nullptr);
    lastSig_ = std::move(o.lastSig_);
    inOffsets_ = std::move(o.inOffsets_);
    inNullOffsets_ = std::move(o.inNullOffsets_);
    inLength_ = o.inLength_;
    inBytes_ = std::move(o.inBytes_);
    inSig_ = std::move(o.inSig_);
    inBuf_ = std::move(o.inBuf_);
    outBuf_ = std::move(o.outBuf_);
    prevBuf_ = std::move(o.prevBuf_);
    lastRows_ = o.lastRows_;
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    if (lastIn_) lastIn_->release();
    if (in_) in_->release();
    if (out_) out_->release();
    // inMeta_ is cleared without a release because it holds no reference of its own. With all set
    // to null, a second call does nothing.
    lastIn_ = in_ = out_ = inMeta_ = nullptr;
    if (!st_) return;
    Status s;
    try {
        // A successful free also releases the interface, so release is called only when it fails.
        st_->free(&s.w);
    } catch (const FbException&) {
        st_->release();
    }
    st_ = nullptr;
}

bool Statement::isSelect() const {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
}

bool Statement::isReadOnly() const { return type_ == isc_info_sql_stmt_select; }

bool Statement::isDdl() const { return type_ == isc_info_sql_stmt_ddl; }

qint64 Statement::run(Status& s, ITransaction* tra, bool counted) {
    // Zeroed before each run, and the extra 8 bytes give the buffer real memory even when
    // outLength_ is 0.
    outBuf_.assign(outLength_ + 8, 0);
    if (isSelect()) {
        IResultSet* cur = st_->openCursor(&s.w, tra, inMeta_, inData(), out_, 0);
        // Covers a fetch or close that throws. It is dismissed after a successful close, as a
        // second release would hit an interface already gone.
        auto releaseCursor = qScopeGuard([cur] { cur->release(); });
        qint64 fetched = 0;
        while (cur->fetchNext(&s.w, outBuf_.data()) == IStatus::RESULT_OK) ++fetched;
        cur->close(&s.w);   // releases the cursor when it succeeds
        releaseCursor.dismiss();
        return fetched;
    }
    // A change without output columns passes null for both the output metadata and the buffer.
    const bool hasOut = !columns_.isEmpty();
    st_->execute(&s.w, tra, inMeta_, inData(), hasOut ? out_ : nullptr, hasOut ? outBuf_.data() : nullptr);
    return counted ? qint64(st_->getAffectedRecords(&s.w)) : 0;
}

qint64 Statement::runReturning(Status& s, ITransaction* tra) {
    // Without an output column there is no null flag to read, so run does the counting.
    if (isSelect() || fields_.empty()) return run(s, tra);
    outBuf_.assign(outLength_ + 8, 0);
    st_->execute(&s.w, tra, inMeta_, inData(), out_, outBuf_.data());
    // The null flag is a short, 0 for a value and nonzero for null: a flag of -1 gives 0 rows, a
    // flag of 0 gives 1.
    return get<short>(outBuf_.data() + fields_.front().nullOffset) ? 0 : 1;
}

void Statement::runUnbound(Status& s, ITransaction* tra) { st_->execute(&s.w, tra, nullptr, nullptr, nullptr, nullptr); }

// The reference stays good until the cache is cleared, which a later call with a new text may do.
Statement& StatementCache::get(Status& s, IAttachment* att, ITransaction* tra, const QString& sql, int dialect) {
    if (last_ && sql.constData() == lastText_.constData() && sql.size() == lastText_.size()) return *last_;
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        // Prepared before the cache is touched, so a text the engine refuses costs none of the
        // kept statements. With 256 held, the next new text clears them all and becomes the only
        // entry.
        Statement p = Statement::prepare(s, att, tra, sql, dialect);
        if (statements_.size() >= kStatementCacheLimit) clear();
        it = statements_.emplace(sql, std::move(p)).first;
    }
    lastText_ = sql;
    // The map may rehash as it grows, but its elements do not move, so the pointer holds until
    // clear().
    last_ = &it->second;
    return it->second;
}

// sql must be a text the cache holds. The statement is moved out before clear(), which frees all
// the others and the emptied entry.
Statement StatementCache::takeAll(const QString& sql) {
    auto it = statements_.find(sql);
    Statement taken = std::move(it->second);
    clear();
    return taken;
}

} // namespace plat::fb
