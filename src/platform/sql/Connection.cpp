#include "ConnectionImpl.h"
#include "ServerReach.h"

#include "platform/core/Log.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <firebird/Interface.h>
#include <iberror.h>
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <optional>

using namespace Firebird;

namespace plat {

using namespace fb;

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

} // namespace

// An attachment made, with what its transactions are begun with.
struct Connection::Attached {
    ConnectionParams params;
    IAttachment* att = nullptr;
    QByteArray tpb, readTpb, snapshotTpb, settledTpb;
    int socket = -1;   // the attachment's, to a server; -1 when not known
};

// The connect itself, on whatever thread calls it: nothing of the connection is touched.
Connection::Attached Connection::connectTo(const ConnectionParams& p) {
    const QString what = p.entry.isEmpty() ? p.database : QStringLiteral("%1 (%2)").arg(p.entry, p.database);
    Attached a;
    a.params = p;
    // One bound for the whole connect: what the TCP connect took is left out of the client
    // library's wait for the server's answer.
    ConnectionParams bounded = p;
    if (isServerDatabase(p.database) && p.connectTimeoutSeconds > 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(p.connectTimeoutSeconds);
        reachServer(p, deadline, what);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        bounded.connectTimeoutSeconds = int(std::max<long long>(1, (left + 999) / 1000));
    }
    Status s;
    IXpbBuilder* dpb = nullptr;
    const auto disposeDpb = qScopeGuard([&dpb] {
        if (dpb) dpb->dispose();
    });
    try {
        dpb = makeDpb(s, bounded);
        const QByteArray db = databaseBytes(p.database);
        {
            IProvider* prov = master()->getDispatcher();
            const auto releaseProvider = qScopeGuard([prov] { prov->release(); });
            const bool server = isServerDatabase(p.database);
            const std::set<int> before = server ? openSockets() : std::set<int>();
            a.att = prov->attachDatabase(&s.w, db.constData(), dpb->getBufferLength(&s.w), dpb->getBuffer(&s.w));
            if (server) a.socket = serverSocket(before, p.database);
        }
        a.tpb = makeTpb(s, p.lockTimeoutSeconds);
        a.readTpb = makeReadTpb(s);
        a.snapshotTpb = makeSnapshotTpb(s);
        a.settledTpb = makeSettledTpb(s, p.lockTimeoutSeconds);
    } catch (const FbException& e) {
        if (a.att) detachOrRelease(a.att);
        throw connectError(e, what);
    }
    a.params.password.clear();
    return a;
}

struct Connection::PendingOpen {
    std::exception_ptr loadError;   // the store or its entry was refused: open() says so
    bool server = false;
    std::future<Attached> result;
};

bool isServerDatabase(const QString& db) {
    if (db.contains(QLatin1String("://"))) return true;
    // An IPv6 address in brackets holds colons of its own.
    static const QRegularExpression server(
        QStringLiteral("^([A-Za-z0-9_.\\-]{2,}|\\[[0-9A-Fa-f:.]+\\])(/[A-Za-z0-9_]+)?:"));
    return server.match(db).hasMatch();
}

bool usesWireCompression(const ConnectionParams& p) {
    if (!isServerDatabase(p.database)) return false;
    if (p.wireCompression) return *p.wireCompression;
    // The host: after "scheme://" up to its port or path, else up to "/port" or ":path".
    QString rest = p.database;
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) rest = rest.mid(scheme + 3);
    QString host;
    if (rest.startsWith(QLatin1Char('['))) {
        host = rest.mid(1, rest.indexOf(QLatin1Char(']')) - 1);
    } else {
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != QLatin1Char('/') && rest.at(end) != QLatin1Char(':')) ++end;
        host = rest.left(end);
    }
    const bool loopback = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                          host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
    return !loopback;
}

// ---------------------------------------------------------------------------------------

int columnIndex(const QVector<ColumnInfo>& columns, const QString& name) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------

Connection::Connection(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {}

Connection::~Connection() { close(); }

void Connection::open() {
    if (pending_) {
        std::unique_ptr<PendingOpen> pending = std::move(pending_);
        if (pending->loadError) std::rethrow_exception(pending->loadError);
        Attached a;
        bool cancelled = false;
        // A server's connect is waited for as a call is, so that a slow one shows the busy
        // cursor; the embedded engine's is waited for in place, as its calls run.
        impl_->watchdog.setInPlace(!pending->server);
        impl_->watchdog.run(nullptr, 0, [&] { a = pending->result.get(); }, cancelled);
        adopt(std::move(a));
    } else {
        attach((storeSet_ ? store_ : NamedConnectionStore()).load(entry_));
    }
    fromStore_ = true;
}

void Connection::open(const ConnectionParams& p) {
    attach(p);
    fromStore_ = false;
}

void Connection::startOpen() {
    close();
    pending_ = std::make_unique<PendingOpen>();
    ConnectionParams p;
    try {
        p = (storeSet_ ? store_ : NamedConnectionStore()).load(entry_);
    } catch (...) {
        pending_->loadError = std::current_exception();
        return;
    }
    pending_->server = isServerDatabase(p.database);
    pending_->result = std::async(std::launch::async, [p] { return connectTo(p); });
}

void Connection::attach(const ConnectionParams& p) {
    close();
    Attached a;
    bool cancelled = false;
    // Unwatched: there is no attachment to cancel yet; ConnectTimeout bounds it (connectTo).
    impl_->watchdog.setInPlace(!isServerDatabase(p.database));
    impl_->watchdog.run(nullptr, 0, [&] { a = connectTo(p); }, cancelled);
    adopt(std::move(a));
}

void Connection::adopt(Attached&& a) {
    impl_->watchdog.setInPlace(!isServerDatabase(a.params.database));
    impl_->watchdog.setSocket(a.socket);
    att_ = a.att;
    lost_ = false;
    impl_->tpb = a.tpb;
    impl_->readTpb = a.readTpb;
    impl_->snapshotTpb = a.snapshotTpb;
    impl_->settledTpb = a.settledTpb;
    impl_->params = a.params;
}

void Connection::close() noexcept {
    // A connect started and never taken: its attachment, if it came, is not left behind.
    if (pending_ && pending_->result.valid()) {
        try {
            detachOrRelease(pending_->result.get().att);
        } catch (...) {
        }
    }
    pending_.reset();
    endAttachment(false);
}

int Connection::boundMs() const {
    const ConnectionParams& p = impl_->params;
    if (p.statementTimeoutSeconds <= 0) return 0;
    // Params given without the store are not clamped (NamedConnectionStore.h): the bound is.
    qint64 seconds = std::min(p.statementTimeoutSeconds, kMaxTimeoutSeconds);
    if (p.lockTimeoutSeconds > 0) seconds = std::max<qint64>(seconds, std::min(p.lockTimeoutSeconds, kMaxTimeoutSeconds) + 2);
    return int(seconds * 1000);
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
        impl_->watchdog.run(att_, bound, call, cancelled, impl_->meanwhile);
    } catch (const DatabaseError& e) {
        if (!cancelled && e.kind() != DatabaseError::Kind::LostConnection) throw;
        dropAttachment();
        if (!cancelled) throw;
        throw noAnswer(int(bound / 1000));
    } catch (...) {
        if (cancelled) dropAttachment();
        throw;
    }
    // Even a call that ended by itself at the bound may leave a cancel pending on the attachment.
    if (cancelled) dropAttachment();
}

void Connection::dropAttachment() noexcept {
    try {
        if (att_) logEvent(LogEvent::ConnectionLost, QStringLiteral("%1 (%2)").arg(entry_, impl_->params.database));
    } catch (...) {
    }
    endAttachment(true);
}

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
            impl_->statements.clear();
            detachOrRelease(att);
        }, cancelled);
    } catch (...) {
    }
    // Closed with the attachment: its number may soon name another file.
    impl_->watchdog.setSocket(-1);
}

void Connection::requireOpen() {
    if (att_) return;
    if (lost_ && fromStore_) {
        open();
        logEvent(LogEvent::Reconnected, QStringLiteral("%1 (%2)").arg(entry_, impl_->params.database));
        return;
    }
    throw PlatformError(QStringLiteral("資料庫連線沒有開啟, 這次的動作沒有完成. 請關閉視窗後重新開啟."),
                        QStringLiteral("%1: the connection is not open").arg(entry_));
}

Transaction Connection::begin() { return begin(impl_->tpb); }

Transaction Connection::beginSnapshot() { return begin(impl_->snapshotTpb); }

Transaction Connection::beginSettled() { return begin(impl_->settledTpb); }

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

ITransaction* Connection::readTransaction() {
    std::optional<Transaction>& reads = impl_->reads;
    if (!reads || !reads->active()) {
        reads.reset();
        reads.emplace(begin(impl_->readTpb));
    }
    return reads->handle();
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
    return asKind(e, DatabaseError::Kind::LockTimeout);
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

void Connection::runSelect(const QString& sql, const QVector<QVariant>& params, Transaction* tra,
                           const std::function<void(Status&, Statement&, ITransaction*)>& fetch) {
    refuseLost(tra);
    requireOpen();
    if (!Watchdog::nested()) impl_->partsShown = false;
    const bool attached = att_ != nullptr;
    std::optional<Transaction> own;
    bool shared = false;   // ran in the read transaction the connection had kept
    const auto once = [&] {
        own.reset();
        shared = false;
        runStatement([&] {
            ITransaction* t = nullptr;
            if (tra && tra->active()) {
                t = tra->handle();
            } else {
                shared = impl_->reads && impl_->reads->active();
                t = readTransaction();
            }
            Status s;
            Statement& st = impl_->statements.get(s, att_, t, sql, impl_->params.sqlDialect);
            if (!(tra && tra->active()) && !st.isReadOnly()) {
                shared = false;
                own.emplace(begin());
                t = own->handle();
            }
            st.bind(s, t, params);
            fetch(s, st, t);
            if (own) own->commit();
        });
    };
    if (Watchdog::nested()) {
        once();
        return;
    }
    try {
        once();
    } catch (const DatabaseError& e) {
        // A server restarted since the last action took the kept read transaction with it;
        // a read may simply run again on a new connection (never one cut off at its bound).
        if (e.kind() != DatabaseError::Kind::LostConnection || !shared || !attached || impl_->timedOut || !fromStore_ ||
            impl_->partsShown)
            throw;
        requireOpen();
        once();
    }
}

ResultSet Connection::select(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    ResultSet rs;
    runSelect(sql, params, tra, [&rs](Status& s, Statement& st, ITransaction* t) {
        rs = ResultSet();
        rs.columns = st.columns();
        st.fetchAll(s, t, rs.rows);
    });
    return rs;
}

void Connection::select(const QString& sql, const QVector<QVariant>& params, FetchedRows& into, Transaction* tra,
                        const std::function<void(const FetchedRows&)>* each) {
    if (!each) {
        runSelect(sql, params, tra, [&into](Status& s, Statement& st, ITransaction* t) { st.fetchInto(s, t, into); });
        return;
    }
    // A server's rows come in parts of about what one answer holds: the calling thread takes
    // each part while the connection's thread waits for the next. In place, each part is
    // taken as it comes.
    constexpr int kPartRows = 1024;
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::deque<FetchedRows> ready;
    std::vector<FetchedRows> spare;
    std::exception_ptr takeError;
    const auto take = [&](FetchedRows&& part) {
        impl_->partsShown = true;
        if (!takeError) {
            try {
                (*each)(part);
            } catch (...) {
                takeError = std::current_exception();   // thrown once the read has ended
            }
        }
        into.append(std::move(part));
    };
    const auto takeReady = [&] {
        FetchedRows part;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (ready.empty()) return false;
            part = std::move(ready.front());
            ready.pop_front();
        }
        take(std::move(part));
        std::lock_guard<std::mutex> hold(lock);
        spare.push_back(std::move(part));
        return true;
    };
    const std::function<bool()> meanwhile = takeReady;
    const std::function<void(FetchedRows&)> hand = [&](FetchedRows& part) {
        if (std::this_thread::get_id() == caller) {
            take(std::move(part));
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        ready.push_back(std::move(part));
        part = FetchedRows();
        if (!spare.empty()) {
            part = std::move(spare.back());
            spare.pop_back();
        }
    };
    into.clear();
    impl_->meanwhile = &meanwhile;
    const auto restore = qScopeGuard([this] { impl_->meanwhile = nullptr; });
    runSelect(sql, params, tra, [&](Status& s, Statement& st, ITransaction* t) {
        FetchedRows part;
        {
            std::lock_guard<std::mutex> hold(lock);
            ready.clear();   // a read run again starts over
        }
        st.fetchInto(s, t, part, &hand, kPartRows);
    });
    while (takeReady()) {
    }
    if (takeError) std::rethrow_exception(takeError);
}

qint64 Connection::execute(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    return executeCounting(sql, params, tra, Count::Asked);
}

void Connection::executeUncounted(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    executeCounting(sql, params, tra, Count::None);
}

qint64 Connection::executeReturning(const QString& sql, const QVector<QVariant>& params, Transaction* tra) {
    return executeCounting(sql, params, tra, Count::Returned);
}

qint64 Connection::executeCounting(const QString& sql, const QVector<QVariant>& params, Transaction* tra,
                                   Count count) {
    refuseLost(tra);
    requireOpen();
    std::optional<Transaction> own;
    qint64 touched = 0;
    runStatement([&] {
        ITransaction* t = transactionFor(tra, own, [this] { return begin(); });
        Status s;
        Statement& st = impl_->statements.get(s, att_, t, sql, impl_->params.sqlDialect);
        if (st.isDdl()) {
            // Prepared statements keep the tables they use from being changed: a change of
            // the schema runs with no statement of this attachment held, and is not kept.
            Statement ddl = impl_->statements.takeAll(sql);
            ddl.runUnbound(s, t);
            if (own) own->commit();
            return;
        }
        st.bind(s, t, params);
        if (count == Count::Returned) {
            try {
                touched = st.runReturning(s, t);
            } catch (const FbException& e) {
                // A RETURNING change is one row at most: the engine undid one that met more.
                const intptr_t* v = e.getStatus()->getErrors();
                if (!(v[0] == isc_arg_gds && v[1] == isc_sing_select_err)) throw;
                touched = 2;
            }
        } else {
            touched = st.run(s, t, count == Count::Asked);
        }
        if (own) own->commit();
    });
    return touched;
}

} // namespace plat
