#pragma once
// Loopback listeners that stand for a server that never answers, named in a store's Database
// as 127.0.0.1/PORT:path.
#include <vector>

namespace testenv {

class LoopbackListener {
public:
    enum class Kind {
        Silent,     // the kernel completes the TCP handshake; nothing is ever said
        Dropping,   // its accept backlog is full: connection attempts go unanswered, as a
                    // firewall that drops them or a lost route leaves them
    };
    explicit LoopbackListener(Kind kind);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int port() const { return port_; }   // 0 when it could not be made

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

} // namespace testenv
