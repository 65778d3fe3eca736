#include "Watchdog.h"

#include "platform/core/Log.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>

namespace plat {

namespace {

std::mutex busyMutex;
BusyHandler busyHandler;

void tellBusy(bool busy) {
    BusyHandler h;
    {
        std::lock_guard<std::mutex> lock(busyMutex);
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
    quit_ = true;
    taskReady_.release();
    thread_.join();
}

void Watchdog::loop() {
    onWatchedThread = true;
    for (;;) {
        taskReady_.acquire();
        if (quit_) return;
        error_ = nullptr;
        try {
            (*task_)();
        } catch (...) {
            error_ = std::current_exception();
        }
        taskDone_.release();
    }
}

void Watchdog::run(Firebird::IAttachment* att, int boundMs, const std::function<void()>& call, bool& cancelled,
                   const std::function<bool()>* meanwhile) {
    cancelled = false;
    if (nested() || inPlace_) {
        call();
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    task_ = &call;
    taskReady_.release();   // its release and acquire order what the call sees and leaves
    const auto doneBy = [this, meanwhile](Clock::time_point t) {
        if (!meanwhile) return taskDone_.try_acquire_until(t);
        for (;;) {
            if (taskDone_.try_acquire()) return true;
            if ((*meanwhile)()) continue;
            const Clock::time_point now = Clock::now();
            if (now >= t) return false;
            if (taskDone_.try_acquire_until(std::min(t, now + std::chrono::microseconds(kMeanwhileEveryUs))))
                return true;
        }
    };

    // A call to a server on this machine or the next ends within a fraction of a millisecond:
    // the waiting thread yields its core meanwhile instead of sleeping, so that the end of
    // the call needs no second thread woken from an idle core.
    bool done = false;
    for (const Clock::time_point until = start + std::chrono::microseconds(kYieldForUs);
         !(done = taskDone_.try_acquire()) && Clock::now() < until;)
        std::this_thread::yield();
    if (!done) done = doneBy(start + std::chrono::milliseconds(kBusyAfterMs));
    bool busy = false;
    if (!done) {
        busy = true;
        tellBusy(true);
    }
    if (!done && att && boundMs > 0) {
        done = doneBy(start + std::chrono::milliseconds(boundMs));
        if (!done) {
            cancelled = true;
            cancel(att, fb_cancel_raise);
            done = doneBy(Clock::now() + std::chrono::milliseconds(kAbortAfterMs));
            if (!done) cancel(att, fb_cancel_abort);
            logEvent(LogEvent::Cancelled, QStringLiteral("a database call ran past its bound of %1 s and was cancelled%2")
                                              .arg(boundMs / 1000.0)
                                              .arg(done ? QString() : QStringLiteral("; the server did not answer the "
                                                                                     "cancel, so the connection was cut")));
        }
    }
    if (!done) taskDone_.acquire();
    task_ = nullptr;
    std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    if (busy) tellBusy(false);
    if (error) std::rethrow_exception(error);
}

} // namespace plat
