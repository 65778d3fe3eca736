/*
 * Carries bytes between local clients and one target through a queue each way, every piece stamped
 * with the time it may leave. One thread runs Loop::run: it arms a timer for the earliest due
 * piece, waits in epoll, reads what arrived into the queues, then flushes what is due and renews
 * each end's interest. While it runs, the connections and queues belong to that thread alone and
 * need no lock; other threads reach it through atomics and the wake descriptor. stop() joins the
 * thread before it frees the connections.
 */
#include "LinkProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Reading stops while this much waits to be delivered one way, so a slow reader holds back a
// fast writer instead of filling memory.
constexpr size_t kMaxQueued = size_t(4) << 20;
// Under a bandwidth cap bytes leave in packet-sized pieces, each when its turn on the wire ends.
constexpr size_t kPiece = 1448;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("link proxy: " + what + ": " + std::strerror(errno));
}

// Without this, small writes could wait for earlier ones to be acknowledged, adding time on top of
// the configured delay.
void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A piece of the stream with its own delivery time. done counts the bytes already sent, so a
// partial send resumes where it stopped.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t done = 0;
};

struct Conn;

// One socket of a connection. Its address is the tag epoll hands back, so it must not move while
// registered. interest is the event mask last given to epoll and means something only while
// registered is true.
struct End {
    Conn* conn = nullptr;
    int fd = -1;
    bool registered = false;
    uint32_t interest = 0;
};

// Bytes one way: read from src, delivered to dst when due.
struct Direction {
    End* src = nullptr;
    End* dst = nullptr;
    std::deque<Chunk> queue;
    // Bytes in queue not yet sent: enqueue adds to it, flush subtracts each send, and reading
    // pauses once it reaches kMaxQueued.
    size_t queued = 0;
    bool eof = false;               // src said it sends no more
    bool done = false;              // nothing more goes to dst
    bool blocked = false;           // dst's buffer was full at the last write
};

// A client socket paired with its own socket to the target. The ends and directions point into the
// object itself, so it is held by unique_ptr and never copied or moved.
struct Conn {
    End client, server;
    Direction up, down;   // client to server, server to client
    bool connecting = true;
    bool awaitingAnswer = false;
    // The counter generation this connection last saw; a difference tells counted() that the
    // counters were reset meanwhile.
    std::uint64_t generation = 0;
    // Set when the sockets are closed. The object stays until the end of the loop pass, since
    // events already fetched may still point to its ends.
    bool dead = false;
    Conn() {
        client.conn = server.conn = this;
        up.src = &client;
        up.dst = &server;
        down.src = &server;
        down.dst = &client;
    }
};

// Markers of the loop's own descriptors in epoll's data.
char listenTag, wakeTag, timerTag;

} // namespace

struct LinkProxy::Loop {
    LinkOptions opt;
    sockaddr_storage target{};
    socklen_t targetLen = 0;
    int epfd = -1, listenFd = -1, wakeFd = -1, timerFd = -1;
    // Written by the loop thread and read from others, hence atomic; the last one is raised by
    // resetCounters.
    std::atomic<std::uint64_t> toServer{0}, toClient{0}, turns{0}, connections{0}, generation{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> delayMs{0};
    std::vector<std::unique_ptr<Conn>> conns;
    // When the capped wire each way has sent what it took: one link, shared by the connections.
    Clock::time_point wireFreeUp{}, wireFreeDown{};

    ~Loop() { closeAll(); }

    // Safe to repeat, as closed descriptors are set to -1. It must not run beside the loop thread,
    // which uses the same members without a lock.
    void closeAll() {
        for (auto& c : conns) closeConn(*c);
        conns.clear();
        for (int* fd : {&listenFd, &wakeFd, &timerFd, &epfd})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    void add(int fd, void* tag, uint32_t events) const {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = tag;
        if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) fail("epoll_ctl");
    }

    static void closeConn(Conn& c) {
        for (End* e : {&c.client, &c.server})
            if (e->fd >= 0) {
                ::close(e->fd);   // leaves the epoll set with it
                e->fd = -1;
                e->registered = false;
            }
        c.dead = true;
    }

    // Takes all waiting clients until accept4 has no more. The new sockets are not yet in the
    // epoll set; updateInterest adds them later in the same pass.
    void accept() {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;   // EAGAIN, or out of descriptors: the next connection tries again
            }
            noDelay(fd);
            auto c = std::make_unique<Conn>();
            c->client.fd = fd;
            c->generation = generation.load();
            c->server.fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (c->server.fd < 0) {
                closeConn(*c);
                continue;
            }
            noDelay(c->server.fd);
            // A non-blocking connect normally reports EINPROGRESS and finishes later, when the
            // socket becomes writable. A result of 0 means it is connected already.
            if (::connect(c->server.fd, reinterpret_cast<const sockaddr*>(&target), targetLen) == 0)
                c->connecting = false;
            else if (errno != EINPROGRESS) {
                closeConn(*c);
                continue;
            }
            connections.fetch_add(1);
            conns.push_back(std::move(c));
        }
    }

    // A turn ends when the server answers traffic that came from the client since its last answer.
    void counted(Conn& c, bool fromClient, size_t n) {
        // After a reset, a request sent before it no longer counts as open, so its late answer
        // adds bytes but no turn.
        const std::uint64_t gen = generation.load();
        if (c.generation != gen) {
            c.generation = gen;
            c.awaitingAnswer = false;
        }
        if (fromClient) {
            toServer.fetch_add(n);
            c.awaitingAnswer = true;
        } else {
            toClient.fetch_add(n);
            // Only the first read of an answer closes the turn: three requests followed by an
            // answer in two reads make one turn.
            if (c.awaitingAnswer) turns.fetch_add(1);
            c.awaitingAnswer = false;
        }
    }

    // Stamps n bytes with their delivery time and queues them. The delay is read here, so a later
    // change leaves queued pieces as they are. If the delay drops from 50 ms to 0, a piece
    // arriving 10 ms after another is due first, yet waits behind it, because flush looks only at
    // the front.
    void enqueue(Direction& d, bool up, const char* p, size_t n) {
        const Clock::time_point now = Clock::now();
        const auto delay = std::chrono::milliseconds(delayMs.load());
        if (opt.bytesPerSecond <= 0) {
            d.queue.push_back({now + delay, std::string(p, n)});
        } else {
            Clock::time_point& wireFree = up ? wireFreeUp : wireFreeDown;
            for (size_t off = 0; off < n; off += kPiece) {
                const size_t len = std::min(kPiece, n - off);
                const auto wire = std::chrono::nanoseconds(std::int64_t(len) * 1000000000 / opt.bytesPerSecond);
                // A piece starts when the wire is free, or now if it is idle. At 1,000,000 bytes
                // per second, 3000 bytes on an idle wire split into 1448, 1448 and 104 and leave
                // it after 1.448, 2.896 and 3.000 ms. The delay is added to each due time but does
                // not occupy the wire.
                wireFree = std::max(wireFree, now) + wire;
                d.queue.push_back({wireFree + delay, std::string(p + off, len)});
            }
        }
        d.queued += n;
    }

    // drain: read to the end whatever is queued (the peer hung up; nothing it sent is lost).
    void readFrom(Direction& d, bool drain) {
        Conn& c = *d.src->conn;
        char buf[65536];
        // The limit is checked before each read, so the queue can pass it by almost one buffer.
        // When draining it is ignored, because a closed peer will send nothing further.
        while (!d.eof && !c.dead && (drain || d.queued < kMaxQueued)) {
            const ssize_t n = ::recv(d.src->fd, buf, sizeof buf, 0);
            if (n > 0) {
                counted(c, &d == &c.up, size_t(n));
                enqueue(d, &d == &c.up, buf, size_t(n));
            } else if (n == 0) {
                d.eof = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            } else {
                closeConn(c);
            }
        }
    }

    // Sends the pieces whose time has come, in order, until one is not due or the socket is full.
    // Client bytes wait here while the connection to the target is still being made.
    void flush(Direction& d, Clock::time_point now) {
        Conn& c = *d.src->conn;
        if (c.dead || d.done || d.blocked || (&d == &c.up && c.connecting)) return;
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Chunk& head = d.queue.front();
            const ssize_t n = ::send(d.dst->fd, head.bytes.data() + head.done, head.bytes.size() - head.done,
                                     MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // Stops further tries until EPOLLOUT says there is room again; updateInterest
                    // asks for that event while this is set.
                    d.blocked = true;
                    return;
                }
                closeConn(c);
                return;
            }
            head.done += size_t(n);
            d.queued -= size_t(n);
            if (head.done == head.bytes.size()) d.queue.pop_front();
        }
        // The end of the stream is passed on only after the last queued byte, so it is delayed
        // like the data. Only the sending side is shut, and the other direction can go on.
        if (d.queue.empty() && d.eof) {
            ::shutdown(d.dst->fd, SHUT_WR);
            d.done = true;
        }
    }

    // Handles what epoll reported for one end. The end is the source of one direction and the
    // destination of the other, so input concerns from and writability concerns into.
    void event(End& e, uint32_t events) {
        Conn& c = *e.conn;
        // An earlier event in the same batch may have closed this connection.
        if (c.dead) return;
        Direction& from = &e == &c.client ? c.up : c.down;
        Direction& into = &e == &c.client ? c.down : c.up;
        // The first event on the server socket tells how the connect ended: SO_ERROR is 0 on
        // success. Nothing is read yet, since epoll is level-triggered and reports waiting input
        // again.
        if (&e == &c.server && c.connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            if ((events & (EPOLLERR | EPOLLHUP)) ||
                ::getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                closeConn(c);
                return;
            }
            c.connecting = false;
            return;
        }
        if (events & EPOLLERR) {
            closeConn(c);
            return;
        }
        if (events & EPOLLOUT) into.blocked = false;
        if (events & (EPOLLIN | EPOLLHUP)) readFrom(from, (events & EPOLLHUP) != 0);
        if ((events & EPOLLHUP) && !c.dead) {
            // The peer is gone both ways: what was still to reach it cannot.
            if (!from.eof) {
                closeConn(c);
                return;
            }
            // What this end sent before it hung up stays queued in from and still goes to the
            // other side; only the bytes meant for it are dropped.
            into.queue.clear();
            into.queued = 0;
            into.done = true;
        }
    }

    // Brings epoll in line with the state after each pass, adding a socket at its first call.
    // Input is asked for only while the queue has room, and writability only while a send is
    // blocked. Asking for EPOLLOUT all the time would wake the loop without end, as an idle socket
    // is nearly always writable.
    void updateInterest(End& e) {
        Conn& c = *e.conn;
        if (c.dead || e.fd < 0) return;
        Direction& from = &e == &c.client ? c.up : c.down;
        Direction& into = &e == &c.client ? c.down : c.up;
        uint32_t want = 0;
        if (&e == &c.server && c.connecting) {
            want = EPOLLOUT;
        } else {
            if (!from.eof && from.queued < kMaxQueued) want |= EPOLLIN;
            if (into.blocked && !into.done) want |= EPOLLOUT;
        }
        // A hang-up is reported whatever the interest: an end with nothing left either way leaves
        // the set, so that it cannot wake the loop again and again.
        if (from.eof && into.done) {
            if (e.registered) ::epoll_ctl(epfd, EPOLL_CTL_DEL, e.fd, nullptr);
            e.registered = false;
            return;
        }
        if (e.registered && want == e.interest) return;
        epoll_event ev{};
        ev.events = want;
        ev.data.ptr = &e;
        if (::epoll_ctl(epfd, e.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, e.fd, &ev) != 0) {
            closeConn(c);
            return;
        }
        e.registered = true;
        e.interest = want;
    }

    // The timer wakes the loop when the first byte held back is due.
    void armTimer() {
        std::optional<Clock::time_point> first;
        for (auto& c : conns)
            for (Direction* d : {&c->up, &c->down}) {
                // Pieces here may be long overdue and would make the timer fire at once, over and
                // over. The socket's own EPOLLOUT wakes the loop for them.
                if (d->queue.empty() || d->blocked || (d == &c->up && c->connecting)) continue;
                if (!first || d->queue.front().due < *first) first = d->queue.front().due;
            }
        // An all-zero value disarms the timer, which is right when nothing waits. A real due time
        // of exactly zero is therefore moved to 1 ns below.
        itimerspec wake{};
        if (first) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(first->time_since_epoch()).count();
            wake.it_value.tv_sec = std::max<std::int64_t>(ns / 1000000000, 0);
            wake.it_value.tv_nsec = ns % 1000000000;
            if (wake.it_value.tv_sec == 0 && wake.it_value.tv_nsec == 0) wake.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &wake, nullptr);
    }

    // Returns when stopping is set or epoll_wait fails for a reason other than a signal. There is
    // no timeout, so a change from another thread needs the wake descriptor to be noticed at once.
    void run() {
        epoll_event evs[64];
        while (!stopping.load()) {
            armTimer();
            const int n = ::epoll_wait(epfd, evs, 64, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                void* tag = evs[i].data.ptr;
                if (tag == &listenTag) {
                    accept();
                } else if (tag == &wakeTag) {
                    std::uint64_t v;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &v, sizeof v);
                } else if (tag == &timerTag) {
                    std::uint64_t v;
                    // The read clears the expiry; otherwise the level-triggered descriptor would
                    // stay ready and the loop would spin.
                    [[maybe_unused]] const ssize_t r = ::read(timerFd, &v, sizeof v);
                } else {
                    event(*static_cast<End*>(tag), evs[i].events);
                }
            }
            // One time serves the whole pass. Each connection is flushed first, since its interest
            // depends on what was sent and whether a send blocked.
            const Clock::time_point now = Clock::now();
            for (auto& c : conns) {
                flush(c->up, now);
                flush(c->down, now);
                if (!c->dead && c->up.done && c->down.done) closeConn(*c);
                updateInterest(c->client);
                updateInterest(c->server);
            }
            // Dead connections are freed only here, when no event of this batch is left to point
            // at them.
            conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->dead; }), conns.end());
        }
    }
};

// The thread starts last, when everything it uses is ready. If a step before it throws, loop_ is
// destroyed and its destructor closes the descriptors opened so far.
LinkProxy::LinkProxy(std::string targetHost, int targetPort, LinkOptions options)
    : options_(options), loop_(std::make_unique<Loop>()) {
    Loop& l = *loop_;
    l.opt = options;
    l.delayMs.store(options.delayMs);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(targetPort);
    if (::getaddrinfo(targetHost.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("link proxy: cannot resolve " + targetHost);
    std::memcpy(&l.target, found->ai_addr, found->ai_addrlen);
    l.targetLen = found->ai_addrlen;
    ::freeaddrinfo(found);

    l.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (l.listenFd < 0) fail("socket");
    const int one = 1;
    ::setsockopt(l.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(options.listenPort));
    if (::bind(l.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
    if (::listen(l.listenFd, 64) != 0) fail("listen");
    // With listenPort 0 the system picks the port at bind, so the real number is read back.
    socklen_t len = sizeof addr;
    if (::getsockname(l.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) fail("getsockname");
    port_ = ntohs(addr.sin_port);

    l.epfd = ::epoll_create1(EPOLL_CLOEXEC);
    l.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The due times come from steady_clock, which on Linux runs on CLOCK_MONOTONIC, so they can be
    // used as absolute timer values.
    l.timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (l.epfd < 0 || l.wakeFd < 0 || l.timerFd < 0) fail("epoll");
    l.add(l.listenFd, &listenTag, EPOLLIN);
    l.add(l.wakeFd, &wakeTag, EPOLLIN);
    l.add(l.timerFd, &timerTag, EPOLLIN);
    thread_ = std::thread([&l] { l.run(); });
}

LinkProxy::~LinkProxy() { stop(); }

// The flag goes up before the write, so the woken loop is sure to see it. A second call finds no
// joinable thread and returns.
void LinkProxy::stop() {
    if (!thread_.joinable()) return;
    loop_->stopping.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(loop_->wakeFd, &one, sizeof one);
    thread_.join();
    loop_->closeAll();   // the counters stay readable
}

// Each total is loaded on its own, so while traffic flows the four need not belong to the same
// instant.
LinkCounters LinkProxy::counters() const {
    return {loop_->toServer.load(), loop_->toClient.load(), loop_->turns.load(), loop_->connections.load()};
}

void LinkProxy::setDelayMs(int ms) { loop_->delayMs.store(ms); }

// The new generation makes each connection forget its open request at its next traffic.
// Connections already open are not counted again.
void LinkProxy::resetCounters() {
    loop_->generation.fetch_add(1);
    loop_->toServer.store(0);
    loop_->toClient.store(0);
    loop_->turns.store(0);
    loop_->connections.store(0);
}

} // namespace bench
