// The benchmarks' link: what it forwards arrives whole and in order, each way, over every
// connection; the round trips it counts are the ones the client waited for.
#include "LinkProxy.h"
#include "RawFirebird.h"
#include "TestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The caller owns the returned descriptor and must close it. A refused connection gives -1 with
// nothing left open, which the tests also use to show that nobody listens on a port.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this the kernel may hold a small request back until earlier data is acknowledged,
    // which would disturb tests that depend on when requests leave.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const std::string& s) {
    for (size_t off = 0; off < s.size();) {
        // A send may take only part of the data, so the loop goes on from off. MSG_NOSIGNAL makes
        // a closed peer an error return here instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// Exactly n bytes, or fewer when the peer closed.
std::string recvExactly(int fd, size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        // Asking for no more than is still missing leaves any later bytes in the socket for the
        // next call.
        const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The i / 251 term keeps the bytes from repeating every 256 positions, so a lost or moved
    // block of that length shows too. With seed 1, byte 0 is 7, byte 1 is 138 and byte 251 is 121,
    // where it would be 120 without the term.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + i / 251) & 0xff);
    return s;
}

// Sends back whatever each connection sends, until the connection ends.
class EchoPeer {
public:
    // Binds with port 0, so the kernel picks a free port and getsockname reads it back. The socket
    // listens before the thread starts, so a client can connect as soon as the constructor
    // returns.
    EchoPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;   // the listener was shut
                std::lock_guard<std::mutex> lock(m_);
                handlers_.emplace_back([c] {
                    char buf[65536];
                    for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
                        if (!sendAll(c, std::string(buf, size_t(n)))) break;
                    ::close(c);
                });
            }
        });
    }
    // The order matters: the shutdown wakes the blocked accept, and the listener is closed only
    // once the acceptor no longer uses it. After that join no handler can be added, so the list is
    // walked without the lock. Each handler runs until its connection ends, so this waits for
    // them; the tests declare the link after the peer so that the link goes first.
    ~EchoPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        ::close(fd_);
        for (auto& t : handlers_) t.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex m_;
    std::vector<std::thread> handlers_;
};

// k requests, each answered before the next: k turns; each byte counted once each way.
struct Exchanges {
    int k;
    size_t bytes;
    int delayMs;
};

class LinkEcho : public ::testing::TestWithParam<Exchanges> {};

TEST_P(LinkEcho, EachAnsweredRequestIsOneTurnAndEveryByteArrivesInOrder) {
    const Exchanges e = GetParam();
    EchoPeer peer;
    bench::LinkProxy link("127.0.0.1", peer.port(), {e.delayMs, 0, 0});
    const int fd = connectTo(link.port());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < e.k; ++i) {
        const std::string req = pattern(e.bytes, unsigned(i));
        ASSERT_TRUE(sendAll(fd, req));
        ASSERT_EQ(recvExactly(fd, req.size()), req) << "exchange " << i;
    }
    // Read right after the last answer, with no wait, so the link must have counted bytes by the
    // time the client can receive them. For {3, 300000, 2} that is 3 turns and 900000 bytes each
    // way.
    const bench::LinkCounters c = link.counters();
    EXPECT_EQ(c.turns, std::uint64_t(e.k));
    EXPECT_EQ(c.toServer, std::uint64_t(e.k) * e.bytes);
    EXPECT_EQ(c.toClient, std::uint64_t(e.k) * e.bytes);
    EXPECT_EQ(c.connections, 1u);
    ::close(fd);
}

// A payload many reads long (and a delay) must still count as one request and one answer.
INSTANTIATE_TEST_SUITE_P(Cases, LinkEcho,
                         ::testing::Values(Exchanges{1, 1, 0}, Exchanges{7, 100, 0}, Exchanges{20, 16, 1},
                                           Exchanges{3, 300000, 2}, Exchanges{2, 5000, 0}));

TEST(Link, RequestsSentBeforeTheAnswerShareOneTurn) {
    EchoPeer peer;
    // The delay keeps the first request on the link while the second follows it.
    bench::LinkProxy link("127.0.0.1", peer.port(), {50, 0, 0});
    const int fd = connectTo(link.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "first"));
    ASSERT_TRUE(sendAll(fd, "second"));
    // 5 + 6 bytes, echoed as one stream with no boundary between the two requests.
    EXPECT_EQ(recvExactly(fd, 11), "firstsecond");
    EXPECT_EQ(link.counters().turns, 1u);
    ::close(fd);
}

TEST(Link, ConnectionsAtOnceKeepTheirOwnBytesAndAddTheirTurns) {
    EchoPeer peer;
    bench::LinkProxy link("127.0.0.1", peer.port(), {1, 0, 0});
    constexpr int kClients = 4, kEach = 10;
    std::vector<std::thread> clients;
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // no lock is needed. A client that cannot connect leaves its 0, which fails the check below.
    std::vector<int> right(kClients, 0);
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            const int fd = connectTo(link.port());
            if (fd < 0) return;
            for (int i = 0; i < kEach; ++i) {
                // Length and seed differ between clients, so bytes that strayed to another
                // connection would not compare equal.
                const std::string req = pattern(1000 + size_t(c), unsigned(c * 100 + i));
                if (sendAll(fd, req) && recvExactly(fd, req.size()) == req) ++right[size_t(c)];
            }
            ::close(fd);
        });
    for (auto& t : clients) t.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(right[size_t(c)], kEach) << "client " << c;
    const bench::LinkCounters n = link.counters();
    EXPECT_EQ(n.turns, std::uint64_t(kClients * kEach));
    EXPECT_EQ(n.connections, std::uint64_t(kClients));
    EXPECT_EQ(n.toServer, std::uint64_t(kEach) * (1000 + 1001 + 1002 + 1003));
    EXPECT_EQ(n.toClient, n.toServer);
}

// More than the link holds one way and more than the sockets buffer: the writer is held
// back, partial writes resume where they stopped, and nothing is lost or reordered.
TEST(Link, ALargeStreamArrivesWholeUnderABandwidthCapAndADelayChangedMidway) {
    EchoPeer peer;
    bench::LinkProxy link("127.0.0.1", peer.port(), {1, 64 << 20, 0});
    const int fd = connectTo(link.port());
    ASSERT_GE(fd, 0);
    const std::string big = pattern(size_t(12) << 20, 3);
    // Sending needs its own thread: the echo comes back while the 12 MiB are still going out, and
    // if nobody read it the buffers would fill and both sides would wait for each other.
    std::thread writer([&] { sendAll(fd, big); });
    const std::string head = recvExactly(fd, big.size() / 3);
    link.setDelayMs(0);   // what is on the link keeps its place ahead of what follows
    const std::string back = head + recvExactly(fd, big.size() - head.size());
    writer.join();
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes rather than megabytes of
    // bytes.
    EXPECT_TRUE(back == big) << "received " << back.size() << " of " << big.size();
    EXPECT_EQ(link.counters().toServer, big.size());
    ::close(fd);
}

TEST(Link, AResetCountsFromZeroAndAStopEndsEveryConnection) {
    EchoPeer peer;
    bench::LinkProxy link("127.0.0.1", peer.port());
    const int fd = connectTo(link.port());
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sendAll(fd, "ping"));
        ASSERT_EQ(recvExactly(fd, 4), "ping");
    }
    // The connection stays open across the reset, so the next exchange must count as turn 1 and
    // not 4.
    link.resetCounters();
    EXPECT_EQ(link.counters().turns, 0u);
    EXPECT_EQ(link.counters().toServer, 0u);
    ASSERT_TRUE(sendAll(fd, "pong"));
    ASSERT_EQ(recvExactly(fd, 4), "pong");
    EXPECT_EQ(link.counters().turns, 1u);
    EXPECT_EQ(link.counters().toClient, 4u);

    const int port = link.port();
    link.stop();
    // A second stop must do no harm.
    link.stop();
    pollfd p{fd, POLLIN, 0};
    // Waiting at most ten seconds turns a connection left open into a failure; recv alone would
    // block for good.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    // Either 0 (an orderly end) or -1 (a reset) counts as closed.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0) << "the connection outlived the link";
    EXPECT_EQ(connectTo(port), -1) << "the link still listens";
    EXPECT_EQ(link.counters().turns, 1u) << "the counters are kept after the stop";
    ::close(fd);
}

TEST(Link, AnUnreachableTargetClosesTheClientsConnection) {
    int freePort;
    {
        // Made and destroyed just to learn a port number on which nobody listens any more.
        EchoPeer gone;
        freePort = gone.port();
    }
    bench::LinkProxy link("127.0.0.1", freePort);
    // This succeeds although the target is gone, because the link itself accepts the client; the
    // failure shows only as the close that follows.
    const int fd = connectTo(link.port());
    ASSERT_GE(fd, 0);
    // The result is ignored because the link may already have closed the connection.
    sendAll(fd, "anyone?");
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    EXPECT_EQ(link.counters().turns, 0u);
    ::close(fd);
}

// ---- a real server --------------------------------------------------------------------

// The database of params as seen through the link.
plat::ConnectionParams through(const plat::ConnectionParams& p, const bench::LinkProxy& link) {
    plat::ConnectionParams q = p;
    // Only the part before the first colon is replaced: "db1/3050:/data/t.fdb" keeps "/data/t.fdb"
    // and gets the link's host and port.
    q.database = QStringLiteral("127.0.0.1/%1:%2").arg(link.port()).arg(p.database.section(QLatin1Char(':'), 1));
    return q;
}

// A statement executed n times in one transaction: one request and its answer each time.
class LinkFirebird : public ::testing::TestWithParam<int> {};

TEST_P(LinkFirebird, EachExecuteOfAPreparedStatementIsOneTurn) {
    const int n = GetParam();
    const auto server = testenv::serverDatabase(QStringLiteral("link%1").arg(n), QStringLiteral("CREATE TABLE T (N INTEGER);"));
    if (!server) GTEST_SKIP() << "no Firebird server was started (FBTEST_PORT)";
    const int port = qEnvironmentVariableIntValue("FBTEST_PORT");
    bench::LinkProxy link(qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1")).toStdString(), port);
    {
        rawfb::RawFirebird raw(through(*server, link));
        const bench::LinkCounters attached = link.counters();
        EXPECT_GT(attached.turns, 0u);
        EXPECT_GT(attached.toServer, 0u);
        EXPECT_GT(attached.toClient, 0u);
        EXPECT_EQ(attached.connections, 1u);
        Firebird::ITransaction* t = raw.begin();
        Firebird::IStatement* ins = raw.prepare(t, "INSERT INTO T (N) VALUES (1)");
        // Attaching, starting the transaction and preparing took turns of their own, so counting
        // restarts here; the counters are read again before the commit for the same reason.
        link.resetCounters();
        // The statement has no parameters and returns no row, so the message arguments are null.
        for (int i = 0; i < n; ++i) ins->execute(&raw.status(), t, nullptr, nullptr, nullptr, nullptr);
        const bench::LinkCounters ran = link.counters();
        EXPECT_EQ(ran.turns, std::uint64_t(n));
        EXPECT_GE(ran.toServer, std::uint64_t(n) * 8) << "an execute request is longer than two words";
        EXPECT_GE(ran.toClient, std::uint64_t(n) * 8);
        t->commit(&raw.status());
    }
    // The rows were written through the link, read here without it.
    rawfb::RawFirebird direct(*server);
    Firebird::ITransaction* t = direct.beginRead();
    Firebird::IStatement* st = direct.prepare(t, "SELECT COUNT(*) FROM T");
    Firebird::IMessageMetadata* out = st->getOutputMetadata(&direct.status());
    std::vector<unsigned char> buf(out->getMessageLength(&direct.status()));
    st->execute(&direct.status(), t, nullptr, nullptr, out, buf.data());
    ISC_INT64 rows = 0;
    // Copied rather than read through a pointer cast, since the byte buffer promises no alignment
    // for a 64-bit value.
    std::memcpy(&rows, buf.data() + out->getOffset(&direct.status(), 0), sizeof rows);
    out->release();
    t->commit(&direct.status());
    EXPECT_EQ(rows, n);
}

INSTANTIATE_TEST_SUITE_P(Runs, LinkFirebird, ::testing::Values(1, 3, 12));

} // namespace
