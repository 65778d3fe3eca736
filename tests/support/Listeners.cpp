#include "Listeners.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

namespace {

// True when a connect to port gets no answer within ms.
bool unanswered(int port, int ms) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool silent = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        silent = ::poll(&p, 1, ms) == 0;
    }
    ::close(fd);
    return silent;
}

} // namespace

LoopbackListener::LoopbackListener(Kind kind) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(fd_, kind == Kind::Dropping ? 0 : 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    const int port = ntohs(a.sin_port);
    if (kind == Kind::Dropping) {
        // Connections that are never accepted fill the backlog; the kernel then drops every
        // further SYN, and the one it keeps for later attempts stays unanswered too.
        for (int i = 0; i < 8 && !unanswered(port, 200); ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (c < 0) return;
            sockaddr_in to = a;
            (void)::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
            fillers_.push_back(c);
        }
        if (!unanswered(port, 200)) return;
    }
    port_ = port;
}

LoopbackListener::~LoopbackListener() {
    for (int c : fillers_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
}

} // namespace testenv
