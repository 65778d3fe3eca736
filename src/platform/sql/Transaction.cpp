#include "ConnectionImpl.h"

#include <iberror.h>

using namespace Firebird;

namespace plat {

using namespace fb;

Transaction::Transaction(Connection* c, ITransaction* t) : conn_(c), tra_(t) { track(); }

void Transaction::track() {
    if (conn_ && tra_) conn_->impl_->live.insert(this);
}

void Transaction::untrack() {
    if (conn_) conn_->impl_->live.erase(this);
}

Transaction::Transaction(Transaction&& o) noexcept : conn_(o.conn_), tra_(o.tra_), lost_(o.lost_) {
    // The connection's entry is handed over rather than freed and made anew: every open
    // moves its own transaction once.
    if (conn_) {
        auto& live = conn_->impl_->live;
        auto entry = live.extract(&o);
        if (entry && tra_) {
            entry.value() = this;
            live.insert(std::move(entry));
        } else if (tra_) {
            live.insert(this);
        }
    }
    o.conn_ = nullptr;
    o.tra_ = nullptr;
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
    if (!tra_) throw PlatformError(QStringLiteral("資料庫交易已結束, 這次的變更沒有存入. 請再做一次."),
                                   QStringLiteral("the transaction is not active"));
    conn_->watched([this] { end(true); });
}

void Transaction::commit(const Confirm& confirm) {
    if (lost_ || !tra_ || !confirm) {
        commit();
        return;
    }
    Connection* c = conn_;
    try {
        commit();
    } catch (const DatabaseError& e) {
        // Lost on its way or with its answer: the server may have committed it. Found out on a
        // new connection, once a commit still running there has ended (the settled reads wait).
        if (e.kind() != DatabaseError::Kind::LostConnection || !c->fromStore_ || Watchdog::nested()) throw;
        bool saved = false;
        try {
            c->requireOpen();
            Transaction settled = c->beginSettled();
            saved = confirm(*c, settled);
            settled.commit();
        } catch (const PlatformError& again) {
            throw DatabaseError(QStringLiteral("%1; whether the change was saved is not known: %2").arg(e.text(), again.text()),
                                e.sqlCode(), e.gdsCode(), e.kind());
        }
        if (!saved) throw;
    }
}

void Transaction::rollback() {
    if (!tra_) return;
    conn_->watched([this] { end(false); });
}

} // namespace plat
