#pragma once
// A TCP link to a server on this machine that can lose a commit or its answer, so that a test
// meets a commit whose answer never comes back. It forwards everything as it comes on a thread
// of its own. A turn is traffic from the client answered by traffic back (as in the
// benchmarks' link). The wire may be encrypted, but its cipher keeps lengths: a turn of
// exactly 8 bytes is a transaction's end, commit or rollback (the operation and the
// transaction's handle); every other request of the window is longer. Uncompressed on
// loopback (WireCompression's default there).
#include <atomic>
#include <memory>
#include <thread>

namespace testenv {

class LosingLink {
public:
    LosingLink(int targetPort);   // on 127.0.0.1; port() is 0 when it cannot listen
    ~LosingLink();
    LosingLink(const LosingLink&) = delete;
    LosingLink& operator=(const LosingLink&) = delete;
    int port() const { return port_; }
    static constexpr long kEndRequestBytes = 8;
    int turns() const { return turns_; }
    // The next transaction's end that a client sends reaches the server (forward) or not, and
    // nothing the server sends on that connection reaches the client any more. When the
    // client closes that connection, the server's side of it is closed too.
    void loseNextEnd(bool forward);
    // The losing turn has come.
    bool lost() const { return lost_; }

private:
    void loop();
    int listener_ = -1;
    int port_ = 0;
    int target_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> turns_{0};
    std::atomic<bool> armed_{false};
    std::atomic<bool> forward_{true};
    std::atomic<bool> lost_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

} // namespace testenv
