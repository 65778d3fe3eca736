#pragma once
// A link between a client and a server on this machine, for benchmarks: a TCP proxy on
// 127.0.0.1 that delays each byte, may cap the bandwidth, and counts what crosses it. It runs
// on a thread of its own from construction to stop() (or destruction); every accepted
// connection gets its own connection to the target.
//
// A turn is one round trip as the client feels it: traffic towards the server answered by
// traffic back. Requests the client sends before the answer comes (pipelined) share one turn.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace bench {

struct LinkOptions {
    int delayMs = 0;                 // each way
    std::int64_t bytesPerSecond = 0; // each way, shared by the connections; 0: no cap
    int listenPort = 0;              // 0: a free one
};

struct LinkCounters {
    std::uint64_t toServer = 0;      // bytes read from clients
    std::uint64_t toClient = 0;      // bytes read from the server
    std::uint64_t turns = 0;
    std::uint64_t connections = 0;   // accepted
};

class LinkProxy {
public:
    // Listens at once; throws std::runtime_error when it cannot.
    LinkProxy(std::string targetHost, int targetPort, LinkOptions options = {});
    ~LinkProxy();
    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    int port() const { return port_; }
    const LinkOptions& options() const { return options_; }   // as constructed
    LinkCounters counters() const;
    void resetCounters();
    // From now on, for bytes that arrive from now on: a benchmark sets up its scene over a fast
    // link and times its action over the slow one. What is on the link keeps its order.
    void setDelayMs(int ms);
    // Closes the listener and every connection; idempotent.
    void stop();

    struct Loop;

private:
    LinkOptions options_;
    int port_ = 0;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

} // namespace bench
