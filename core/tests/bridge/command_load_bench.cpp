// Figures for bench/command_load_bench.sh; not a test. Drives http_request through the
// dispatcher and its workers the way the page does, against a peer in a child process,
// and prints the process's threads, open file descriptors and resident memory: after each of
// several bursts of calls, and at the peak of many calls that all block at once.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatch.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The peer: answers every request at once while released, holds every connection open without
// an answer while holding. The parent switches it with one byte on a pipe: 'h' or 'r'.
[[noreturn]] void run_peer(int listener, int control) {
    // Connection: close matches what the peer does: it closes each connection after one answer, so
    // every request needs a new one.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    // fds and heads run in parallel by index. The first two slots are the control pipe and the
    // listener, whose entries in heads stay empty; connections start at index 2.
    std::vector<pollfd> fds = {{control, POLLIN, 0}, {listener, POLLIN, 0}};
    std::vector<std::string> heads(2);
    bool holding = false;
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char c = 0;
            // A read of 0 means the parent closed its end of the pipe, which is how the peer is
            // told to finish. _exit leaves without running the exit handlers and stdio buffers
            // inherited through fork.
            if (read(control, &c, 1) <= 0) {
                _exit(0);
            }
            holding = c == 'h';
        }
        if (fds[1].revents & POLLIN) {
            // The listener is non-blocking, so this loop takes every pending connection and ends
            // when accept returns -1. New entries have revents 0 and are read on a later pass.
            for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0;) {
                fds.push_back({fd, POLLIN, 0});
                heads.emplace_back();
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    heads[i] = "closed";
                } else {
                    heads[i].append(buffer, static_cast<std::size_t>(n));
                }
            }
            // Tested on every pass, not only after a read: when 'r' arrives, requests that were
            // already complete while holding are answered in that same pass, with no new data
            // needed from them.
            const bool complete = heads[i].find("\r\n\r\n") != std::string::npos;
            if (heads[i] == "closed" || (complete && !holding)) {
                if (heads[i] != "closed") {
                    [[maybe_unused]] auto written = write(fds[i].fd, answer.data(), answer.size());
                }
                close(fds[i].fd);
                // Removal moves the last entry into the gap in both vectors, keeping the indexes
                // paired. Stepping i back makes the loop visit the moved entry too.
                fds[i] = fds.back();
                fds.pop_back();
                heads[i] = std::move(heads.back());
                heads.pop_back();
                --i;
            }
        }
    }
}

struct Figures {
    long threads = 0;
    long fds = 0;
    long rss_kib = 0;
};

// Both stay open from the start: when the calls use up every descriptor, opening them then
// would fail.
Figures measure() {
    static const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    static DIR* const fd_folder = opendir("/proc/self/fd");
    Figures f;
    std::string text(16384, '\0');
    // pread at offset 0 takes a fresh reading through the same descriptor without moving its
    // position; rewinddir below does the same for the folder. Both descriptors are part of the fds
    // figure, in every line alike.
    const ssize_t n = pread(status, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.starts_with("Threads:")) {
            f.threads = std::stol(line.substr(8));
        } else if (line.starts_with("VmRSS:")) {
            f.rss_kib = std::stol(line.substr(6));
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    rewinddir(fd_folder);
    while (const dirent* entry = readdir(fd_folder)) {
        // Skips "." and ".."; every other entry is one open descriptor.
        f.fds += entry->d_name[0] != '.' ? 1 : 0;
    }
    return f;
}

void print(const char* label, const Figures& f) {
    std::printf("%-24s threads %6ld  fds %6ld  rss_mb %7.1f\n", label, f.threads, f.fds,
                static_cast<double>(f.rss_kib) / 1024.0);
    std::fflush(stdout);
}

class NullEvents final : public quillmere::EventSink {
public:
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
};
class NullDialogs final : public quillmere::Dialogs {
public:
    std::optional<std::string> pick_folder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> save_file(const quillmere::SaveDialogSpec&) override {
        return std::nullopt;
    }
};
class NullOpener final : public quillmere::Opener {
public:
    std::expected<void, std::string> open(const std::string&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    const int bursts = argc > 1 ? std::atoi(argv[1]) : 9;
    const int burst_calls = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int blocking_calls = argc > 3 ? std::atoi(argv[3]) : 10000;

    // The peer is forked before any thread exists.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is still 0, so the system picks a free one, and getsockname writes it back
    // for the URL built below.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("peer");
        return 1;
    }
    int control[2];
    if (pipe(control) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t peer = fork();
    if (peer == 0) {
        // The child must drop its copy of the write end, or the parent's close at the end would
        // never show up as end of file and waitpid would hang.
        close(control[1]);
        run_peer(listener, control[0]);
    }
    close(control[0]);
    close(listener);
    const auto tell_peer = [&](char c) { [[maybe_unused]] auto n = write(control[1], &c, 1); };
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    quillmere::AppState state;
    NullEvents events;
    NullDialogs dialogs;
    NullOpener opener;
    quillmere::AppPaths paths;
    quillmere::CommandContext ctx{state, events, dialogs, opener, paths};
    const std::string record =
        json({{"method", "GET"}, {"url", url}, {"headers", json::object()}}).dump();
    quillmere::CommandWorkers workers;
    std::atomic<long> answered = 0;
    std::atomic<long> failed = 0;
    // Starts one request and returns without waiting for its answer. The counters are atomic
    // because the callback may run on a worker's thread.
    const auto call = [&] {
        quillmere::dispatch(
            "http_request", record, ctx, workers,
            [&](quillmere::CommandResult result) { (result ? answered : failed).fetch_add(1); });
    };
    // Every call answered and its worker gone.
    const auto settle = [&](long total) {
        // total counts all calls since the start, as answered and failed are never reset. With the
        // defaults it reaches 9 x 1000 + 10000 = 19000 by the last call.
        while (answered + failed < total) {
            std::this_thread::sleep_for(5ms);
        }
        workers.wait_idle(10s);
        std::this_thread::sleep_for(200ms);
    };

    std::printf("http_request to a peer on loopback; %d bursts of %d calls, then %d calls that "
                "block until released\n",
                bursts, burst_calls, blocking_calls);
    std::printf("descriptor limit %ld\n", sysconf(_SC_OPEN_MAX));
    print("start", measure());
    long total = 0;
    for (int b = 1; b <= bursts; ++b) {
        for (int i = 0; i < burst_calls; ++i) {
            call();
        }
        total += burst_calls;
        settle(total);
        print(("after burst " + std::to_string(b)).c_str(), measure());
    }

    tell_peer('h');
    Figures peak;
    for (int i = 0; i < blocking_calls; ++i) {
        call();
    }
    for (auto until = std::chrono::steady_clock::now() + 3s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        const Figures now = measure();
        // Each maximum is taken on its own over three seconds of samples, so the three peak
        // figures may come from different moments.
        peak = {std::max(peak.threads, now.threads), std::max(peak.fds, now.fds),
                std::max(peak.rss_kib, now.rss_kib)};
    }
    print("peak while blocked", peak);
    tell_peer('r');
    total += blocking_calls;
    settle(total);
    print("after release", measure());
    std::printf("answered %ld, failed %ld\n", answered.load(), failed.load());

    // Closing the pipe ends the peer's loop, so waitpid can collect it.
    close(control[1]);
    waitpid(peer, nullptr, 0);
    return 0;
}
