// quillmere-service: the local development and test peer of the service's API.
#include <csignal>
#include <iostream>
#include <thread>

#include <pthread.h>

#include "options.h"
#include "server.h"

int main(int argc, char** argv) {
    using namespace quillmere::service;
    const auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << "quillmere-service: " << options.error() << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << usage_text();
        return 0;
    }

    // SIGINT and SIGTERM are taken by one thread so the server can stop cleanly; every other
    // thread, the server's workers included, inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(*options);
    const auto port = service.bind();
    if (!port) {
        std::cerr << "quillmere-service: " << port.error() << "\n";
        return 1;
    }
    std::cout << "listening on http://127.0.0.1:" << *port << std::endl;
    for (const KeySpec& key : options->keys) {
        std::cout << "accepting key " << key.key << " (" << key.label << ")" << std::endl;
    }

    std::thread([&service, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        service.stop();
    }).detach();
    return service.run() ? 0 : 1;
}
