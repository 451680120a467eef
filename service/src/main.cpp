// quillmere-service: the local development and test peer of the service's API.
#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "text/wide.h"
#else
#include <pthread.h>

#include <csignal>
#include <thread>
#endif

#include "options.h"
#include "server.h"

namespace {

#ifdef _WIN32
quillmere::service::Service* running = nullptr;

// Ctrl+C, Ctrl+Break, closing the console and logging off stop the server cleanly; the handler
// runs on a thread of its own, so it only asks the server to stop.
BOOL WINAPI on_console_event(DWORD) {
    if (running != nullptr) {
        running->stop();
    }
    return TRUE;
}

// The arguments as UTF-8: Windows gives main() them in the ANSI code page, which loses any
// character outside it.
std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        out.push_back(quillmere::text::to_utf8(wide[i]));
    }
    LocalFree(wide);
    return out;
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

} // namespace

int main(int argc, char** argv) {
    using namespace quillmere::service;
    const auto options = parse_options(arguments(argc, argv));
    if (!options) {
        std::cerr << "quillmere-service: " << options.error() << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << usage_text();
        return 0;
    }

#ifndef _WIN32
    // SIGINT and SIGTERM are taken by one thread so the server can stop cleanly; every other
    // thread, the server's workers included, inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif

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

#ifdef _WIN32
    running = &service;
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    std::thread([&service, stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        service.stop();
    }).detach();
#endif
    return service.run() ? 0 : 1;
}
