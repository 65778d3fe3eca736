// The benchmarks' link by hand: put it between a client and a server and watch the counts.
//   linkproxy LISTEN_PORT TARGET_HOST:PORT [DELAY_MS_EACH_WAY] [BYTES_PER_SECOND_EACH_WAY]
// A listen port of 0 takes a free one; the port is printed. SIGINT or SIGTERM prints the
// counters and ends it.
#include "LinkProxy.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET_HOST:PORT [DELAY_MS] [BYTES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const std::string target = argv[2];
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "linkproxy: the target is HOST:PORT\n");
        return 2;
    }
    bench::LinkOptions o;
    o.listenPort = std::atoi(argv[1]);
    if (argc > 3) o.delayMs = std::atoi(argv[3]);
    if (argc > 4) o.bytesPerSecond = std::atoll(argv[4]);
    // Blocked before the proxy's thread starts, so that only sigwait below receives them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        bench::LinkProxy proxy(target.substr(0, colon), std::atoi(target.c_str() + colon + 1), o);
        std::printf("linkproxy: 127.0.0.1:%d -> %s, %d ms each way, %lld bytes/s each way (0: no cap)\n",
                    proxy.port(), target.c_str(), o.delayMs, static_cast<long long>(o.bytesPerSecond));
        std::fflush(stdout);
        int sig = 0;
        sigwait(&set, &sig);
        proxy.stop();
        const bench::LinkCounters c = proxy.counters();
        std::printf("connections %llu\nbytes to server %llu\nbytes to client %llu\nturns %llu\n",
                    static_cast<unsigned long long>(c.connections), static_cast<unsigned long long>(c.toServer),
                    static_cast<unsigned long long>(c.toClient), static_cast<unsigned long long>(c.turns));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
