/*
 * Runs a blocking call on a worker thread while the calling thread waits with deadlines. run() and
 * loop() meet through one slot, task_, done_ and error_, guarded by m_ and signalled both ways
 * over cv_. The caller posts the task and waits for done_, stepping in at each deadline that
 * passes. An exception travels back through error_ and is rethrown to the caller.
 */
#include "Watchdog.h"

#include <firebird/Interface.h>

#include <chrono>

namespace plat {

namespace {

std::mutex busyMutex;
BusyHandler busyHandler;

void tellBusy(bool busy) {
    BusyHandler h;
    {
        std::lock_guard<std::mutex> lock(busyMutex);
        // Copied so that the handler runs without the lock and may itself call setBusyHandler.
        h = busyHandler;
    }
    if (h) h(busy);
}

thread_local bool onWatchedThread = false;

// The engine may refuse a cancel (nothing running, attachment already gone): the call
// ends either way.
void cancel(Firebird::IAttachment* att, int kind) {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* raw = master->getStatus();
    Firebird::CheckStatusWrapper st(raw);
    att->cancelOperation(&st, kind);
    raw->dispose();
}

} // namespace

BusyHandler setBusyHandler(BusyHandler handler) {
    std::lock_guard<std::mutex> lock(busyMutex);
    std::swap(busyHandler, handler);
    return handler;
}

bool Watchdog::nested() { return onWatchedThread; }

Watchdog::Watchdog() = default;

Watchdog::~Watchdog() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Watchdog::loop() {
    onWatchedThread = true;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return quit_ || task_; });
        if (!task_) return;
        const std::function<void()>* task = task_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*task)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        // Cleared before the next wait, or the same call would run again.
        task_ = nullptr;
        error_ = error;
        done_ = true;
        cv_.notify_all();
    }
}

void Watchdog::run(Firebird::IAttachment* att, int boundMs, const std::function<void()>& call, bool& cancelled) {
    cancelled = false;
    if (nested() || inPlace_) {
        call();
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(m_);
    task_ = &call;
    done_ = false;
    error_ = nullptr;
    cv_.notify_all();
    auto doneBy = [&](Clock::time_point t) { return cv_.wait_until(lock, t, [this] { return done_; }); };
    // The worker needs m_ to report its end, so handlers and cancels run without it.
    auto unlocked = [&](auto fn) {
        lock.unlock();
        fn();
        lock.lock();
    };

    bool busy = false;
    if (!doneBy(start + std::chrono::milliseconds(kBusyAfterMs))) {
        busy = true;
        unlocked([] { tellBusy(true); });
    }
    // Counted from start: with boundMs 3000, busy is told at 500 ms, the cancel goes out at 3000,
    // and the abort follows 2000 ms after the cancel returns.
    if (att && boundMs > 0 && !doneBy(start + std::chrono::milliseconds(boundMs))) {
        cancelled = true;
        unlocked([att] { cancel(att, fb_cancel_raise); });
        if (!doneBy(Clock::now() + std::chrono::milliseconds(kAbortAfterMs)))
            unlocked([att] { cancel(att, fb_cancel_abort); });
    }
    // No deadline here: the worker uses the caller's function through task_, so run() must not
    // return before it ends.
    cv_.wait(lock, [this] { return done_; });
    std::exception_ptr error = error_;
    error_ = nullptr;
    lock.unlock();
    // Told before the rethrow, so a failed call also ends its busy state.
    if (busy) tellBusy(false);
    if (error) std::rethrow_exception(error);
}

} // namespace plat
