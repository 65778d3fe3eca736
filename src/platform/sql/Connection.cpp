#include "Connection.h"

#include "Watchdog.h"
#include "platform/core/CodePage.h"
#include "Firebird.h"
#include "platform/sql/DatabaseError.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTime>
#include <firebird/Interface.h>
#include <iberror.h>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

using namespace Firebird;

namespace plat {

// In CodePage.cpp: decodes bytes in place, without a QByteArray per fetched value.
QString decodeCodePage(const char* data, qsizetype size, int codePage);

namespace {

using namespace fb;

// Row layout computed once per statement rather than asked per value.
struct OutField {
    unsigned offset, nullOffset, type, length;
    int scale, subType;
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

// A statement prepared once per text with what every run needs: its described input and
// output, the row layout, and the input layout of the previous run (reused while the
// values keep their kinds and fit).
struct Prepared {
    IStatement* st = nullptr;
    unsigned type = 0;
    IMessageMetadata* in = nullptr;
    unsigned inCount = 0;
    std::vector<unsigned> inTypes, inLengths;
    IMessageMetadata* out = nullptr;
    unsigned outLength = 0;
    QVector<ColumnInfo> columns;
    std::vector<OutField> fields;
    std::vector<ParamSig> lastSig;
    IMessageMetadata* lastIn = nullptr;
    std::vector<unsigned> inOffsets, inNullOffsets;
    unsigned inLength = 0;
    // Reused from run to run so that a run allocates no scratch of its own.
    std::vector<QByteArray> inBytes;
    std::vector<ParamSig> inSig;
    std::vector<unsigned char> inBuf, outBuf, prevBuf;
    // Rows of the last run: a statement run again (the children of each root) mostly
    // returns as many, so the result is reserved at once instead of grown row by row.
    qsizetype lastRows = 0;

    void release() {
        if (lastIn) lastIn->release();
        if (in) in->release();
        if (out) out->release();
        Status s;
        try {
            st->free(&s.w);
        } catch (const FbException&) {
            st->release();
        }
    }
};

template <typename T> void put(unsigned char* at, T v) { std::memcpy(at, &v, sizeof v); }
template <typename T> T get(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

bool isIntegerVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
    }
}

// The input message: our own types per value (text as CP950 bytes, integers as BIGINT,
// fixed point as BIGINT with its scale, ...); the engine converts to the parameter's type.
// Returns the layout (owned by p) and fills buf.
IMessageMetadata* buildInput(Status& s, IAttachment* att, ITransaction* tra, Prepared& p,
                             const QVector<QVariant>& params) {
    std::vector<unsigned char>& buf = p.inBuf;
    const unsigned n = p.inCount;
    if (n != unsigned(params.size()))
        throw PlatformError(QStringLiteral("The statement has %1 parameters but %2 values were given")
                                .arg(n).arg(params.size()));
    if (n == 0) return nullptr;

    std::vector<QByteArray>& bytes = p.inBytes;
    std::vector<ParamSig>& sig = p.inSig;
    bytes.assign(n, QByteArray());
    sig.assign(n, ParamSig());
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = params[int(i)];
        const unsigned dtype = p.inTypes[i];
        ParamSig& g = sig[i];
        // A text is sent at least as long as the parameter so that the layout stays the same
        // from run to run; a longer one is sent whole and the engine refuses it.
        auto text = [&](const QByteArray& b) {
            bytes[i] = b;
            const unsigned declared = (dtype == SQL_VARYING || dtype == SQL_TEXT) ? p.inLengths[i] : 0;
            g.type = SQL_VARYING;
            g.length = std::max<unsigned>({1u, unsigned(b.size()), declared});
        };
        if (isNull(v)) {
            g.described = true;
            g.type = dtype;
            continue;
        }
        const int t = v.typeId();
        if (dtype == SQL_BLOB && (t == QMetaType::QString || t == QMetaType::QByteArray)) {
            bytes[i] = t == QMetaType::QString ? CodePage::encode(v.toString()) : v.toByteArray();
            g.described = true;
            g.type = SQL_BLOB;
        } else if (t == QMetaType::QString) {
            text(CodePage::encode(v.toString()));
        } else if (t == QMetaType::QByteArray) {
            text(v.toByteArray());
        } else if (t == QMetaType::Bool) {
            g.type = dtype == SQL_BOOLEAN ? SQL_BOOLEAN : SQL_INT64;
            g.length = dtype == SQL_BOOLEAN ? 1 : 8;
        } else if (isIntegerVariant(v)) {
            g.type = SQL_INT64;
            g.length = 8;
        } else if (t == QMetaType::Double || t == QMetaType::Float) {
            g.type = SQL_DOUBLE;
            g.length = 8;
        } else if (t == qMetaTypeId<Decimal>()) {
            g.type = SQL_INT64;
            g.length = 8;
            g.scale = -v.value<Decimal>().scale;
        } else if (t == QMetaType::QDate) {
            g.type = SQL_TYPE_DATE;
            g.length = 4;
        } else if (t == QMetaType::QTime) {
            g.type = SQL_TYPE_TIME;
            g.length = 4;
        } else if (t == QMetaType::QDateTime) {
            g.type = SQL_TIMESTAMP;
            g.length = 8;
        } else {
            text(CodePage::encode(v.toString()));
        }
    }

    if (!p.lastIn || sig != p.lastSig) {
        IMetadataBuilder* b = p.in->getBuilder(&s.w);
        struct BGuard {
            IMetadataBuilder* b;
            ~BGuard() { b->release(); }
        } builderGuard{b};
        for (unsigned i = 0; i < n; ++i) {
            const ParamSig& g = sig[i];
            if (g.described) {
                if (g.type != SQL_NULL) b->setType(&s.w, i, g.type | 1u);
                continue;
            }
            b->setType(&s.w, i, g.type | 1u);
            b->setSubType(&s.w, i, 0);
            b->setLength(&s.w, i, g.length);
            b->setScale(&s.w, i, g.scale);
            b->setCharSet(&s.w, i, 0);
        }
        IMessageMetadata* meta = b->getMetadata(&s.w);
        if (p.lastIn) p.lastIn->release();
        p.lastIn = meta;
        p.lastSig = sig;
        p.inLength = meta->getMessageLength(&s.w);
        p.inOffsets.resize(n);
        p.inNullOffsets.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            p.inOffsets[i] = meta->getOffset(&s.w, i);
            p.inNullOffsets[i] = meta->getNullOffset(&s.w, i);
        }
    }

    buf.assign(p.inLength, 0);
    unsigned char* base = buf.data();
    struct DropBytes {   // the texts are not kept beyond the run
        std::vector<QByteArray>& b;
        ~DropBytes() {
            for (QByteArray& x : b) x = QByteArray();
        }
    } dropBytes{bytes};
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = params[int(i)];
        unsigned char* at = base + p.inOffsets[i];
        const bool null = isNull(v);
        put<ISC_SHORT>(base + p.inNullOffsets[i], null ? -1 : 0);
        if (null) continue;
        switch (sig[i].type) {
        case SQL_VARYING: {
            const QByteArray& b8 = bytes[i];
            put<ISC_USHORT>(at, ISC_USHORT(b8.size()));
            std::memcpy(at + 2, b8.constData(), size_t(b8.size()));
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id{};
            IBlob* blob = att->createBlob(&s.w, tra, &id, 0, nullptr);
            const QByteArray& data = bytes[i];
            for (qsizetype off = 0; off < data.size(); off += 32768) {
                const qsizetype len = std::min<qsizetype>(32768, data.size() - off);
                blob->putSegment(&s.w, unsigned(len), data.constData() + off);
            }
            blob->close(&s.w);
            put<ISC_QUAD>(at, id);
            break;
        }
        case SQL_BOOLEAN: put<unsigned char>(at, v.toBool() ? 1 : 0); break;
        case SQL_INT64:
            if (v.typeId() == qMetaTypeId<Decimal>()) put<ISC_INT64>(at, v.value<Decimal>().unscaled);
            else put<ISC_INT64>(at, v.toLongLong());
            break;
        case SQL_DOUBLE: put<double>(at, v.toDouble()); break;
        case SQL_TYPE_DATE: {
            const QDate d = v.toDate();
            put<ISC_DATE>(at, util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day())));
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime tm = v.toTime();
            put<ISC_TIME>(at, util()->encodeTime(unsigned(tm.hour()), unsigned(tm.minute()), unsigned(tm.second()),
                                                 unsigned(tm.msec()) * 10));
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            const QDate d = dt.date();
            const QTime tm = dt.time();
            ISC_TIMESTAMP ts;
            ts.timestamp_date = util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            ts.timestamp_time = util()->encodeTime(unsigned(tm.hour()), unsigned(tm.minute()),
                                                   unsigned(tm.second()), unsigned(tm.msec()) * 10);
            put<ISC_TIMESTAMP>(at, ts);
            break;
        }
        default: break;
        }
    }
    return p.lastIn;
}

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

QVariant scaled(qint64 v, int scale) {
    if (scale < 0) return QVariant::fromValue(Decimal{v, -scale});
    if (scale > 0) return QVariant::fromValue(v * pow10i(scale));
    return QVariant::fromValue(v);
}

QByteArray readBlob(Status& s, IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    IBlob* blob = att->openBlob(&s.w, tra, &id, 0, nullptr);
    QByteArray data;
    char seg[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&s.w, sizeof seg, seg, &got);
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
            data.append(seg, int(got));
            continue;
        }
        break;
    }
    blob->close(&s.w);
    return data;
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

constexpr int kStatementCacheLimit = 256;


} // namespace

bool isServerDatabase(const QString& db) {
    if (db.contains(QLatin1String("://"))) return true;
    static const QRegularExpression server(QStringLiteral("^[A-Za-z0-9_.\\-\\[\\]]{2,}(/[A-Za-z0-9_]+)?:"));
    return server.match(db).hasMatch();
}

// ---------------------------------------------------------------------------------------

int ResultSet::columnIndex(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------

struct Connection::Impl {
    ConnectionParams params;   // without the password
    QByteArray tpb;
    QByteArray readTpb;
    QByteArray snapshotTpb;
    QHash<QString, Prepared> statements;
    std::unordered_set<Transaction*> live;
    Watchdog watchdog;
    bool timedOut = false;      // the last watched call was cut off at its bound
    bool lostAtBegin = false;   // a statement's own transaction could not begin: the server went away

    void dropStatements() {
        for (Prepared& p : statements) p.release();
        statements.clear();
    }
};

Transaction::Transaction(Connection* c, ITransaction* t) : conn_(c), tra_(t) { track(); }

void Transaction::track() {
    if (conn_ && tra_) conn_->impl_->live.insert(this);
}

void Transaction::untrack() {
    if (conn_) conn_->impl_->live.erase(this);
}

Transaction::Transaction(Transaction&& o) noexcept : conn_(o.conn_), tra_(o.tra_), lost_(o.lost_) {
    o.untrack();
    o.conn_ = nullptr;
    o.tra_ = nullptr;
    track();
}

Transaction& Transaction::operator=(Transaction&& o) noexcept {
    if (this != &o) {
        if (tra_) {
            try {
                rollback();
            } catch (...) {
            }
        }
        untrack();
        o.untrack();
        conn_ = o.conn_;
        tra_ = o.tra_;
        lost_ = o.lost_;
        o.conn_ = nullptr;
        o.tra_ = nullptr;
        track();
    }
    return *this;
}

Transaction::~Transaction() {
    if (tra_) {
        try {
            rollback();
        } catch (...) {
            // Nothing to report from a destructor; the engine ends the transaction itself.
        }
    }
    untrack();
}

bool Transaction::active() const { return tra_ != nullptr; }

namespace {

// A detach the engine refuses (the attachment is dead) still frees the handle.
void detachOrRelease(IAttachment* att) {
    Status s;
    try {
        att->detach(&s.w);
    } catch (const FbException&) {
        att->release();
    }
}

DatabaseError lostTransaction() {
    return DatabaseError(QStringLiteral("The connection to the database was lost, and the transaction with it"),
                         -902, isc_network_error, DatabaseError::Kind::LostConnection);
}

} // namespace

// Runs on the watched thread.
void Transaction::end(bool commit) {
    ITransaction* t = tra_;
    Status s;
    try {
        if (commit) {
            t->commit(&s.w);   // releases the interface on success
        } else {
            untrack();
            tra_ = nullptr;
            t->rollback(&s.w);
            return;
        }
    } catch (const FbException& e) {
        if (!commit) t->release();
        throw toError(e);   // a failed commit: still active, the destructor rolls it back
    }
    tra_ = nullptr;
    untrack();
}

void Transaction::commit() {
    if (lost_) throw lostTransaction();
    if (!tra_) throw PlatformError(QStringLiteral("The transaction is not active"));
    conn_->watched([this] { end(true); });
}

void Transaction::rollback() {
    if (!tra_) return;
    conn_->watched([this] { end(false); });
}

Connection::Connection(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() { close(); }

void Connection::open() {
    attach((storeSet_ ? store_ : NamedConnectionStore()).load(entry_));
    fromStore_ = true;
}

void Connection::open(const ConnectionParams& p) {
    attach(p);
    fromStore_ = false;
}

void Connection::attach(const ConnectionParams& p) {
    close();
    impl_->watchdog.setInPlace(!isServerDatabase(p.database));
    const QString what = p.entry.isEmpty() ? p.database : QStringLiteral("%1 (%2)").arg(p.entry, p.database);
    IAttachment* att = nullptr;
    QByteArray tpb, readTpb, snapshotTpb;
    bool cancelled = false;
    // Unwatched: there is no attachment to cancel yet; ConnectTimeout bounds it.
    impl_->watchdog.run(nullptr, 0, [&] {
        Status s;
        IXpbBuilder* dpb = nullptr;
        try {
            dpb = makeDpb(s, p);
            const QByteArray db = databaseBytes(p.database);
            IProvider* prov = master()->getDispatcher();
            try {
                att = prov->attachDatabase(&s.w, db.constData(), dpb->getBufferLength(&s.w), dpb->getBuffer(&s.w));
            } catch (...) {
                prov->release();
                throw;
            }
            prov->release();
            tpb = makeTpb(s, p.lockTimeoutSeconds);
            readTpb = makeReadTpb(s);
            snapshotTpb = makeSnapshotTpb(s);
        } catch (const FbException& e) {
            if (dpb) dpb->dispose();
            throw toError(e, QStringLiteral("Cannot connect to %1: ").arg(what));
        }
        dpb->dispose();
    }, cancelled);
    att_ = att;
    lost_ = false;
    impl_->tpb = tpb;
    impl_->readTpb = readTpb;
    impl_->snapshotTpb = snapshotTpb;
    impl_->params = p;
    impl_->params.password.clear();
}

void Connection::close() noexcept { endAttachment(false); }

int Connection::boundMs() const {
    const ConnectionParams& p = impl_->params;
    if (p.statementTimeoutSeconds <= 0) return 0;
    int seconds = p.statementTimeoutSeconds;
    if (p.lockTimeoutSeconds > 0) seconds = std::max(seconds, p.lockTimeoutSeconds + 2);
    return seconds * 1000;
}

void Connection::watched(const std::function<void()>& call) {
    if (Watchdog::nested()) {   // inside a call that is watched already
        call();
        return;
    }
    const int bound = boundMs();
    bool cancelled = false;
    impl_->timedOut = false;
    const auto note = qScopeGuard([&] { impl_->timedOut = cancelled; });
    try {
        impl_->watchdog.run(att_, bound, call, cancelled);
    } catch (const DatabaseError& e) {
        if (!cancelled && e.kind() != DatabaseError::Kind::LostConnection) throw;
        dropAttachment();
        if (!cancelled) throw;
        throw DatabaseError(QStringLiteral("The database server did not answer within %1 seconds; "
                                           "the connection to it was closed").arg(bound / 1000),
                            -902, isc_network_error, DatabaseError::Kind::LostConnection);
    } catch (...) {
        if (cancelled) dropAttachment();
        throw;
    }
    // Even a call that ended by itself at the bound may leave a cancel pending on the attachment.
    if (cancelled) dropAttachment();
}

void Connection::dropAttachment() noexcept { endAttachment(true); }

// Closed, or dropped after a lost connection: then the socket is closed first, so that
// nothing below waits on a server that does not answer, and the open transactions are
// marked lost rather than rolled back.
void Connection::endAttachment(bool lost) noexcept {
    if (!att_) return;
    IAttachment* att = att_;
    att_ = nullptr;
    lost_ = lost;
    bool cancelled = false;
    try {
        impl_->watchdog.run(lost ? nullptr : att, lost ? 0 : boundMs(), [&] {
            if (lost) {
                Status s;
                try {
                    att->cancelOperation(&s.w, fb_cancel_abort);
                } catch (const FbException&) {
                }
            }
            // An attachment with open transactions cannot be detached: end them first.
            const std::unordered_set<Transaction*> live = impl_->live;
            for (Transaction* t : live) {
                if (lost) {
                    t->tra_->release();
                    t->tra_ = nullptr;
                    t->lost_ = true;
                } else {
                    try {
                        t->end(false);
                    } catch (...) {
                    }
                }
                t->conn_ = nullptr;
            }
            impl_->live.clear();
            impl_->dropStatements();
            detachOrRelease(att);
        }, cancelled);
    } catch (...) {
    }
}

void Connection::requireOpen() {
    if (att_) return;
    if (lost_ && fromStore_) {
        open();
        return;
    }
    throw PlatformError(QStringLiteral("%1: the connection is not open").arg(entry_));
}

Transaction Connection::begin() { return begin(impl_->tpb); }

Transaction Connection::beginSnapshot() { return begin(impl_->snapshotTpb); }

Transaction Connection::begin(const QByteArray& tpb) {
    const bool attached = att_ != nullptr;
    requireOpen();
    ITransaction* t = nullptr;
    const auto start = [&] {
        watched([&] {
            Status s;
            try {
                t = att_->startTransaction(&s.w, unsigned(tpb.size()), reinterpret_cast<const unsigned char*>(tpb.constData()));
            } catch (const FbException& e) {
                throw toError(e);
            }
        });
    };
    try {
        start();
    } catch (const DatabaseError& e) {
        // The server restarted while this attachment stood idle. Nothing has run on it yet, so
        // connecting again and starting over neither loses nor repeats anything. A call that
        // ran out of time is not tried again: the user has waited for it already.
        if (!attached || !fromStore_ || e.kind() != DatabaseError::Kind::LostConnection || impl_->timedOut) throw;
        if (Watchdog::nested()) {   // inside a statement's run: the statement starts over (runStatement)
            impl_->lostAtBegin = true;
            throw;
        }
        requireOpen();
        start();
    }
    return Transaction(this, t);
}

namespace {

// The transaction a statement runs in: the one given, or one of its own, committed at once.
template <class Begin>
ITransaction* transactionFor(Transaction* tra, std::optional<Transaction>& own, Begin begin) {
    if (tra && tra->active()) return tra->handle();
    own.emplace(begin());
    return own->handle();
}

// A statement never runs on its own in place of a transaction that a lost connection ended.
void refuseLost(const Transaction* tra) {
    if (tra && tra->lost()) throw lostTransaction();
}

Prepared& preparedStatement(Status& s, IAttachment* att, ITransaction* tra, QHash<QString, Prepared>& cache,
                            const QString& sql, int dialect) {
    auto it = cache.find(sql);
    if (it != cache.end()) return *it;
    // The statement text itself goes through the code page: literals in it are bytes too.
    const QByteArray text = CodePage::encode(sql);
    Prepared p;
    p.st = att->prepare(&s.w, tra, unsigned(text.size()), text.constData(), unsigned(dialect),
                        IStatement::PREPARE_PREFETCH_METADATA);
    try {
        p.type = p.st->getType(&s.w);
        p.in = p.st->getInputMetadata(&s.w);
        p.inCount = p.in->getCount(&s.w);
        for (unsigned i = 0; i < p.inCount; ++i) {
            p.inTypes.push_back(p.in->getType(&s.w, i) & ~1u);
            p.inLengths.push_back(p.in->getLength(&s.w, i));
        }
        p.out = p.st->getOutputMetadata(&s.w);
        p.outLength = p.out->getMessageLength(&s.w);
        p.columns = describeColumns(s, p.out);
        p.fields = layout(s, p.out);
    } catch (...) {
        p.release();
        throw;
    }
    if (cache.size() >= kStatementCacheLimit) {
        for (Prepared& old : cache) old.release();
        cache.clear();
    }
    return *cache.insert(sql, p);
}

} // namespace

// Firebird 3 reports a row-lock wait that ran out with the same codes as an update
// conflict (deadlock, update conflict, concurrent transaction N). They differ in whether
// transaction N is still running: it is when the wait ran out, it has committed when the
// row was changed under us. The monitoring tables tell (for the same user or an
// administrator); otherwise a wait that lasted the whole lock timeout counts as ran out.
DatabaseError Connection::waitAware(const DatabaseError& e, qint64 holder, const QElapsedTimer& timer) {
    if (e.kind() != DatabaseError::Kind::UpdateConflict || !att_) return e;
    bool running = false;
    if (holder > 0) {
        try {
            running = !select(QStringLiteral("SELECT 1 FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = ?"),
                              {holder}).rows.isEmpty();
        } catch (const PlatformError&) {
        }
    }
    const int timeout = impl_->params.lockTimeoutSeconds;
    if (!running && timeout > 0 && timer.elapsed() >= qint64(timeout) * 1000 - 50) running = true;
    if (!running) return e;
    return DatabaseError(e.text(), e.sqlCode(), e.gdsCode(), DatabaseError::Kind::LockTimeout);
}

void Connection::runStatement(const std::function<void()>& body) {
    QElapsedTimer timer;
    timer.start();
    const auto run = [&] {
        watched([&] {
            try {
                body();
            } catch (const FbException& e) {
                qint64 holder = 0;
                const DatabaseError err = toError(e, {}, &holder);
                throw waitAware(err, holder, timer);
            }
        });
    };
    if (Watchdog::nested()) {
        run();
        return;
    }
    impl_->lostAtBegin = false;
    try {
        run();
    } catch (const DatabaseError& e) {
        // Lost before its transaction began: nothing of it ran, so it runs once more on a new
        // connection (see begin()).
        if (e.kind() != DatabaseError::Kind::LostConnection || !impl_->lostAtBegin || impl_->timedOut || !fromStore_)
            throw;
        impl_->lostAtBegin = false;
        requireOpen();
        run();
    }
}

ResultSet Connection::select(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    refuseLost(tra);
    requireOpen();
    std::optional<Transaction> own;
    ResultSet rs;
    runStatement([&] {
        ITransaction* t = transactionFor(tra, own, [this] { return begin(impl_->readTpb); });
        Status s;
        Prepared& p = preparedStatement(s, att_, t, impl_->statements, sql, impl_->params.sqlDialect);
        if (own && p.type != isc_info_sql_stmt_select) {
            // A locking select, a procedure or a RETURNING may write: give it a writer's transaction.
            own->commit();
            own.emplace(begin());
            t = own->handle();
        }
        IMessageMetadata* inMeta = buildInput(s, att_, t, p, params);
        std::vector<unsigned char>& in = p.inBuf;
        std::vector<unsigned char>& out = p.outBuf;
        out.assign(p.outLength + 8, 0);
        rs.columns = p.columns;
        if (p.type == isc_info_sql_stmt_select || p.type == isc_info_sql_stmt_select_for_upd) {
            IResultSet* cur = p.st->openCursor(&s.w, t, inMeta, in.empty() ? nullptr : in.data(), p.out, 0);
            try {
                std::vector<unsigned char>& prev = p.prevBuf;
                prev.assign(out.size(), 0);
                rs.rows.reserve(p.lastRows);
                // Each row is fetched into the other buffer, so the previous message stays to compare.
                while (cur->fetchNext(&s.w, out.data()) == IStatus::RESULT_OK) {
                    const QVector<QVariant>* above = rs.rows.isEmpty() ? nullptr : &rs.rows.constLast();
                    QVector<QVariant> row = readRow(s, att_, t, p.fields, out.data(), prev.data(), above);
                    rs.rows.push_back(std::move(row));
                    out.swap(prev);
                }
                p.lastRows = rs.rows.size();
                cur->close(&s.w);
            } catch (...) {
                cur->release();
                throw;
            }
        } else {
            // A statement with output parameters (EXECUTE PROCEDURE, RETURNING) gives one row.
            const bool hasOut = !p.columns.isEmpty();
            p.st->execute(&s.w, t, inMeta, in.empty() ? nullptr : in.data(), hasOut ? p.out : nullptr,
                          hasOut ? out.data() : nullptr);
            if (hasOut) rs.rows.push_back(readRow(s, att_, t, p.fields, out.data()));
        }
        if (own) own->commit();
    });
    return rs;
}

qint64 Connection::execute(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    refuseLost(tra);
    requireOpen();
    std::optional<Transaction> own;
    qint64 touched = 0;
    runStatement([&] {
        ITransaction* t = transactionFor(tra, own, [this] { return begin(); });
        Status s;
        Prepared& cached = preparedStatement(s, att_, t, impl_->statements, sql, impl_->params.sqlDialect);
        if (cached.type == isc_info_sql_stmt_ddl) {
            // Prepared statements keep the tables they use from being changed: a change of
            // the schema runs with no statement of this attachment held, and is not kept.
            Prepared ddl = cached;
            impl_->statements.remove(sql);
            impl_->dropStatements();
            struct Release {
                Prepared& p;
                ~Release() { p.release(); }
            } release{ddl};
            ddl.st->execute(&s.w, t, nullptr, nullptr, nullptr, nullptr);
            if (own) own->commit();
            return;
        }
        Prepared& p = cached;
        IMessageMetadata* inMeta = buildInput(s, att_, t, p, params);
        std::vector<unsigned char>& in = p.inBuf;
        std::vector<unsigned char>& out = p.outBuf;
        out.assign(p.outLength + 8, 0);
        if (p.type == isc_info_sql_stmt_select || p.type == isc_info_sql_stmt_select_for_upd) {
            IResultSet* cur = p.st->openCursor(&s.w, t, inMeta, in.empty() ? nullptr : in.data(), p.out, 0);
            try {
                while (cur->fetchNext(&s.w, out.data()) == IStatus::RESULT_OK) ++touched;
                cur->close(&s.w);
            } catch (...) {
                cur->release();
                throw;
            }
        } else {
            const bool hasOut = !p.columns.isEmpty();
            p.st->execute(&s.w, t, inMeta, in.empty() ? nullptr : in.data(), hasOut ? p.out : nullptr,
                          hasOut ? out.data() : nullptr);
            touched = qint64(p.st->getAffectedRecords(&s.w));
        }
        if (own) own->commit();
    });
    return touched;
}

} // namespace plat
