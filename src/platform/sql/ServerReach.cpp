/*
 * Works out which host and port a database string names, and tests within a deadline whether that
 * server answers at all. reachServer drives the test: serverAddress splits the string, resolve
 * looks the host up, and connectOnce tries the addresses one after another against the same
 * deadline. Only running out of time raises an error; a lookup or connect that fails outright
 * returns quietly. The second half finds a connection's own socket: openSockets takes a snapshot
 * of the descriptors, and serverSocket compares a later one with it.
 */
#include "ServerReach.h"

#include "Connection.h"
#include "Firebird.h"

#include <iberror.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::fb {

using Clock = std::chrono::steady_clock;

std::optional<ServerAddress> serverAddress(const QString& database) {
    if (!isServerDatabase(database)) return std::nullopt;
    ServerAddress a;
    a.service = QStringLiteral("3050");
    QString rest = database;
    // The host at the start of rest, an IPv6 address in brackets; end is left past it.
    const auto takeHost = [&](qsizetype& end) {
        if (rest.startsWith(QLatin1Char('['))) {
            end = rest.indexOf(QLatin1Char(']'));
            if (end < 0) return false;
            // For [::1]/3051:/x the closing bracket is at 4, so the host is the 3 characters from
            // 1, ::1, and end moves to 5, where the port's slash stands.
            a.host = rest.mid(1, end - 1);
            ++end;
            return true;
        }
        while (end < rest.size() && rest.at(end) != QLatin1Char('/') && rest.at(end) != QLatin1Char(':')) ++end;
        a.host = rest.left(end);
        return true;
    };
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        // inet://host[:port]/path
        rest = rest.mid(scheme + 3);
        qsizetype end = 0;
        if (!takeHost(end)) return std::nullopt;
        if (end < rest.size() && rest.at(end) == QLatin1Char(':')) {
            const qsizetype slash = rest.indexOf(QLatin1Char('/'), end);
            a.service = rest.mid(end + 1, slash < 0 ? -1 : slash - end - 1);
        }
        return a;
    }
    // host[/port]:path, the host perhaps in brackets
    qsizetype end = 0;
    if (!takeHost(end)) return std::nullopt;
    if (end < rest.size() && rest.at(end) == QLatin1Char('/')) {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'), end);
        // A slash straight after the host can only bring in a port here, since the path follows
        // the colon: db1/3051:/x gives 3051, while db1:/x keeps the default.
        a.service = rest.mid(end + 1, colon < 0 ? -1 : colon - end - 1);
    }
    return a;
}

namespace {

struct AddrList {
    ~AddrList() {
        if (list) freeaddrinfo(list);
    }
    addrinfo* list = nullptr;
};

// A name lookup may wait on a name server as long as a connect waits on a server: it runs on a
// thread of its own, left to end by itself when the deadline passes first.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    AddrList result;
};

// Failed is a definite no before the deadline, TimedOut is silence until it. The callers depend on
// the difference: after Failed the next address is tried, after TimedOut nothing more is.
enum class Reach { Answered, Failed, TimedOut };

Reach resolve(const ServerAddress& a, Clock::time_point deadline, std::shared_ptr<Lookup>& out) {
    const QByteArray host = a.host.toUtf8();
    const QByteArray service = a.service.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A numeric address needs no name server, so this first attempt cannot hang on one and runs on
    // the calling thread.
    hints.ai_flags = AI_NUMERICHOST;
    out = std::make_shared<Lookup>();
    if (getaddrinfo(host.constData(), service.constData(), &hints, &out->result.list) == 0) return Reach::Answered;
    // AddrList frees whatever pointer it holds, and a failed call leaves nothing that may be
    // freed.
    out->result.list = nullptr;
    hints.ai_flags = AI_ADDRCONFIG;
    // The thread may outlive this call, so it takes copies and its own share of the Lookup.
    // Whoever lets go of the Lookup last frees the address list.
    std::thread([l = out, host, service, hints] {
        // The lookup fills a local and takes the mutex only to publish it. Were the mutex held
        // during the lookup, the waiter could not get it back at the deadline and would wait on
        // regardless.
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.constData(), service.constData(), &hints, &list);
        std::lock_guard<std::mutex> lock(l->m);
        l->rc = rc;
        l->result.list = rc == 0 ? list : nullptr;
        l->done = true;
        l->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(out->m);
    // The predicate covers a lookup that ended before the wait began, as well as wakeups without
    // cause.
    if (!out->cv.wait_until(lock, deadline, [&] { return out->done; })) return Reach::TimedOut;
    return out->rc == 0 ? Reach::Answered : Reach::Failed;
}

Reach connectOnce(const addrinfo* ai, Clock::time_point deadline) {
    // Non-blocking, so that connect returns at once and the waiting is done by poll, which can be
    // held to the deadline.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return Reach::Failed;
    // Closes the socket on every way out: the connection is only a test and is not handed on.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeSocket{fd};
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return Reach::Answered;
    if (errno != EINPROGRESS) return Reach::Failed;
    for (;;) {
        // Measured anew on each turn, so interrupted and empty polls do not stretch the wait. Less
        // than a whole millisecond counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Reach::TimedOut;
        pollfd p{fd, POLLOUT, 0};
        // Waits in slices of a second at most, which also keeps the value within an int: with 2500
        // ms left, the slices are 1000, 1000 and about 500.
        const int n = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Reach::Failed;
        if (n == 0) continue;
        int error = 0;
        socklen_t len = sizeof error;
        // poll reports the socket writable after a refused connect too; only SO_ERROR tells the
        // two apart.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return Reach::Failed;
        return Reach::Answered;
    }
}

} // namespace

void reachServer(const ConnectionParams& p, Clock::time_point deadline, const QString& what) {
    const std::optional<ServerAddress> a = serverAddress(p.database);
    if (!a || a->host.isEmpty()) return;
    std::shared_ptr<Lookup> lookup;
    Reach r = resolve(*a, deadline, lookup);
    if (r == Reach::Answered) {
        // In the order the lookup gives, as the client library tries them; a refused one is
        // passed at once.
        r = Reach::Failed;
        // Reading the list needs no lock: after Answered the lookup thread writes no more. The
        // loop goes on only past a failure, since a timeout means the deadline shared by all
        // addresses is gone.
        for (const addrinfo* ai = lookup->result.list; ai && r == Reach::Failed; ai = ai->ai_next)
            r = connectOnce(ai, deadline);
        if (r != Reach::TimedOut) return;
    } else if (r == Reach::Failed) {
        return;
    }
    throw fb::connectNoAnswer(what, p.connectTimeoutSeconds);
}

std::set<int> openSockets() {
    std::set<int> out;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    // Told by the link's name, not by the file: the files are other threads' to use.
    for (const QString& name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        // symLinkTarget gives an absolute path, such as /proc/self/fd/socket:[123], so the mark is
        // searched for inside it and not at its start.
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name).contains(QLatin1String("socket:[")))
            out.insert(fd);
    }
    return out;
}

// Gives the one stream socket that is not in before and is connected to the database's port, or
// -1. With 5 and 7 in before and 5, 7 and 9 open now, 9 is returned if its peer has that port.
int serverSocket(const std::set<int>& before, const QString& database) {
    const std::optional<ServerAddress> a = serverAddress(database);
    if (!a) return -1;
    // A service given by name does not convert to a number; the port is then not compared and any
    // new TCP connection counts.
    bool numeric = false;
    const int port = a->service.toInt(&numeric);
    int found = -1;
    for (int fd : openSockets()) {
        if (before.count(fd)) continue;
        int type = 0;
        socklen_t len = sizeof type;
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        int peerPort = -1;
        if (peer.ss_family == AF_INET) peerPort = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6) peerPort = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
        else continue;
        if (numeric && peerPort != port) continue;
        // Two candidates cannot be told apart, so neither is returned.
        if (found >= 0) return -1;
        found = fd;
    }
    return found;
}

} // namespace plat::fb
