#include "Watchdog.h"

#include "platform/core/Log.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <sys/socket.h>

// ThreadSanitizer does not see the semaphores' futex waits order memory: the hand-over tells
// it so, in its own build only.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define HANDOVER_RELEASE(x) __tsan_release(x)
#define HANDOVER_ACQUIRE(x) __tsan_acquire(x)
#else
#define HANDOVER_RELEASE(x) ((void)0)
#define HANDOVER_ACQUIRE(x) ((void)0)
#endif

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
    quit_ = true;
    HANDOVER_RELEASE(&taskReady_);
    taskReady_.release();
    thread_.join();
}

void Watchdog::loop() {
    onWatchedThread = true;
    for (;;) {
        taskReady_.acquire();
        HANDOVER_ACQUIRE(&taskReady_);
        if (quit_) return;
        error_ = nullptr;
        try {
            (*task_)();
        } catch (...) {
            error_ = std::current_exception();
        }
        HANDOVER_RELEASE(&taskDone_);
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
    HANDOVER_RELEASE(&taskReady_);
    taskReady_.release();   // its release and acquire order what the call sees and leaves
    const auto doneBy = [this, meanwhile](Clock::time_point t) {
        if (!meanwhile) return taskDone_.try_acquire_until(t);
        for (;;) {
            if (taskDone_.try_acquire()) return true;
            const bool worked = (*meanwhile)();
            // A read whose parts keep coming is still bound: the busy cursor and the cancel
            // come at their times.
            const Clock::time_point now = Clock::now();
            if (now >= t) return taskDone_.try_acquire();
            if (worked) continue;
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
            // The cancel waits inside the client library for the lock the call may hold: this
            // thread holds nothing there and waits for neither.
            std::thread canceller([att] { cancel(att, fb_cancel_raise); });
            done = doneBy(Clock::now() + std::chrono::milliseconds(kAbortAfterMs));
            const bool answered = done;
            if (!done) {
                // The call and the cancel end once the socket is cut; the attachment is dropped
                // after the call, so the socket is still the attachment's.
                if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
                else cancel(att, fb_cancel_abort);
                taskDone_.acquire();
                done = true;
            }
            canceller.join();
            logEvent(LogEvent::Cancelled, QStringLiteral("a database call ran past its bound of %1 s and was cancelled%2")
                                              .arg(boundMs / 1000.0)
                                              .arg(answered ? QString() : QStringLiteral("; the server did not answer the "
                                                                                         "cancel, so the connection was cut")));
        }
    }
    // Unbounded, or cut off: a thread with work of its own goes on with it until the call ends.
    if (!done && meanwhile) done = doneBy(Clock::time_point::max());
    if (!done) taskDone_.acquire();
    HANDOVER_ACQUIRE(&taskDone_);
    task_ = nullptr;
    std::exception_ptr error = std::move(error_);
    error_ = nullptr;
    if (busy) tellBusy(false);
    if (error) std::rethrow_exception(error);
}

} // namespace plat
