#pragma once
// Bounds the database calls of one connection to a server. A call runs on the connection's
// own thread while the calling (GUI) thread watches it, so that a server that stops
// answering never freezes the window: after about half a second the call is reported busy (the window
// shows a busy cursor); past its bound the server is asked to cancel it, and when the
// server does not answer that either, the connection's socket is cut, which ends the call
// with a network error.
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

namespace Firebird { class IAttachment; }

namespace plat {

// Told on the calling thread: true once a database call has run for about half a second,
// false when that call has ended. One for the process; returns the one it replaces.
using BusyHandler = std::function<void(bool busy)>;
BusyHandler setBusyHandler(BusyHandler handler);

class Watchdog {
public:
    static constexpr int kBusyAfterMs = 500;
    // How long a server has to answer the cancel before the attachment is aborted.
    static constexpr int kAbortAfterMs = 2000;
    // How long the calling thread yields before it sleeps on a call.
    static constexpr int kYieldForUs = 300;
    // How often a waiting thread with work of its own looks for it.
    static constexpr int kMeanwhileEveryUs = 200;

    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Runs call on the watched thread and waits for it; rethrows what it threw. att is the
    // attachment to cancel past boundMs (null or boundMs <= 0: unbounded, e.g. a connect,
    // which the engine bounds itself). cancelled tells whether the bound was reached: the
    // attachment may then hold a pending cancel and is not to be used again.
    // A call made from within a call runs at once, inside the outer one's bound.
    // meanwhile, when given, runs on the calling thread while it waits, again and again: it
    // says whether it found work, and is given the thread's time only while it does.
    void run(Firebird::IAttachment* att, int boundMs, const std::function<void()>& call, bool& cancelled,
             const std::function<bool()>* meanwhile = nullptr);
    // True on a watched thread, inside a call.
    static bool nested();
    // In place, calls run at once on the calling thread, unwatched: for an embedded
    // attachment, which cannot stall on a network and need not pay the hand-over.
    void setInPlace(bool inPlace) { inPlace_ = inPlace; }
    // The attachment's socket (-1: not known). The client library's cancel and abort both wait
    // for its lock on the connection, which a call holds while it sends to a server that has
    // stopped reading: the cancel is sent from a thread of its own, and the abort cuts the
    // socket under the call, which waits for no lock.
    void setSocket(int fd) { socket_ = fd; }

private:
    void loop();

    // A semaphore each way: a hand-over is one wake-up of each thread, no lock between them.
    std::binary_semaphore taskReady_{0};
    std::binary_semaphore taskDone_{0};
    const std::function<void()>* task_ = nullptr;
    std::atomic<bool> quit_{false};
    std::exception_ptr error_;
    bool inPlace_ = false;
    int socket_ = -1;
    std::thread thread_;   // started by the first watched call
};

} // namespace plat
