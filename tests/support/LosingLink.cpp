/*
 * Relays TCP connections from a loopback port to a target port, and on request cuts one of them
 * off at a chosen moment. The constructor opens the listener and a wake pipe, then starts a thread
 * whose loop accepts clients, pairs each with a new server connection and copies bytes both ways.
 * Callers on other threads share only atomics with that loop, while the pairs stay local to it.
 * Arming applies to the next matching turn on whichever connection sends it first.
 */
#include "LosingLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testenv {

namespace {

struct Pair {
    int client = -1;
    int server = -1;
    bool serverSpokeLast = true;   // the next client bytes start a turn
    bool losing = false;           // the server's answers are dropped
};

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

} // namespace

// Port 0 in the address lets the kernel choose a free one, read back by getsockname. After a
// failed step no thread runs and port_ stays 0.
LosingLink::LosingLink(int targetPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(wake_) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
}

LosingLink::~LosingLink() {
    quit_ = true;
    // Wakes the poll at once instead of after its timeout of up to 1000 ms.
    if (wake_[1] >= 0) (void)!::write(wake_[1], "q", 1);
    // The join comes before the closes because the loop still polls these descriptors.
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void LosingLink::loseNextEnd(bool forward) {
    forward_ = forward;
    lost_ = false;
    // Set last, so a loop that sees armed_ also sees the new forward_ and cannot have its lost_
    // overwritten.
    armed_ = true;
}

void LosingLink::loop() {
    std::vector<Pair> pairs;
    char buf[65536];
    const auto drop = [](Pair& p) {
        if (p.client >= 0) ::close(p.client);
        if (p.server >= 0) ::close(p.server);
        p.client = p.server = -1;
    };
    while (!quit_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept(listener_, nullptr, nullptr);
            const int s = c >= 0 ? connectTo(target_) : -1;
            if (s >= 0) pairs.push_back({c, s});
            else if (c >= 0) ::close(c);
        }
        // Only the pairs that were polled: one accepted just now has no entry in fds yet.
        const size_t polled = (fds.size() - 2) / 2;
        // With two pairs polled, fds holds 6 entries, (6 - 2) / 2 = 2, and pair 1 is at fds[4] and
        // fds[5].
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(p.client, buf, sizeof buf);
                if (n <= 0) {
                    drop(p);
                    continue;
                }
                bool send = true;
                // Only the first read of a turn is measured. A losing pair counts no more turns,
                // and its later client bytes are forwarded.
                if (p.serverSpokeLast && !p.losing) {
                    p.serverSpokeLast = false;
                    ++turns_;
                    if (armed_ && n == kEndRequestBytes) {
                        armed_ = false;
                        p.losing = true;
                        send = forward_;
                        lost_ = true;
                    }
                }
                if (send && ::send(p.server, buf, size_t(n), MSG_NOSIGNAL) != n) {
                    drop(p);
                    continue;
                }
            }
            // A losing pair's server is still read, so its answers are discarded and its close is
            // noticed.
            if (fromServer & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(p.server, buf, sizeof buf);
                if (n <= 0) {
                    drop(p);
                    continue;
                }
                p.serverSpokeLast = true;
                if (!p.losing && ::send(p.client, buf, size_t(n), MSG_NOSIGNAL) != n) drop(p);
            }
        }
        // Erased only after the pass, since removing a pair earlier would shift the indexes that
        // match fds.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs) drop(p);
}

} // namespace testenv
