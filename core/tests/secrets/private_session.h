#pragma once
// A private session bus for the Secret Service tests, and how their answers read as text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "secrets/sodium_protector.h"
#include "test_support.h"

namespace quillmere::bus_testing {

namespace fs = std::filesystem;

// Who answers for the Secret Service on a private session bus.
enum class Provider {
    none,
    // gnome-keyring, its login keyring unlocked with a password.
    keyring,
    // A service the bus starts on demand that never takes its name, as a keyring that hangs at
    // start: the bus itself would give up on it only after 25 s.
    hanging,
};

// A private session bus in a scratch home that starts nothing on demand but the hanging
// provider.
class PrivateSession {
public:
    explicit PrivateSession(Provider provider) {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        root_ = pattern;
        fs::create_directories(root_ / "home" / "data");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        address_ = "unix:path=" + (root_ / "bus").string();
        std::string services;
        if (provider == Provider::hanging) {
            fs::create_directories(root_ / "services");
            std::ofstream(root_ / "services" / "org.freedesktop.secrets.service")
                << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 30\n";
            services = "<servicedir>" + (root_ / "services").string() + "</servicedir>";
        }
        std::ofstream(root_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_ << "</listen>" << services
            << "<auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string()},
                     "");
        if (bus_ <= 0 || !testing::poll_until([&] { return fs::exists(root_ / "bus"); })) {
            return;
        }
        if (provider == Provider::keyring) {
            keyring_ =
                spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                      "password");
            if (keyring_ <= 0 ||
                !testing::poll_until([&] { return has_owner("org.freedesktop.secrets"); })) {
                return;
            }
        }
        ready_ = true;
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;
    ~PrivateSession() {
        for (pid_t pid : {keyring_, bus_}) {
            if (pid > 0) {
                // The whole group, so what the bus started goes with it.
                ::kill(-pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    bool ready() const { return ready_; }

    // Runs step in a child process whose environment points at this session (or, when bus is
    // false, at no bus at all), so that GLib's process-wide bus connection is the child's own.
    // Answers what step answered.
    std::string in_child(const std::function<std::string()>& step, bool bus = true) const {
        int fds[2];
        if (::pipe(fds) != 0) {
            return "pipe failed";
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            set_environment(bus);
            const std::string answer = step();
            const bool written = ::write(fds[1], answer.data(), answer.size()) ==
                                 static_cast<ssize_t>(answer.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(fds[1]);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        return answer;
    }

private:
    fs::path root_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    bool ready_ = false;

    void set_environment(bool bus) const {
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "home" / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "home" / "config").c_str(), 1);
        if (bus) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    // Starts a program in this session's environment with input on its standard input.
    pid_t spawn(std::vector<std::string> args, const std::string& input) const {
        int in[2];
        if (::pipe(in) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            ::dup2(in[0], STDIN_FILENO);
            ::close(in[0]);
            ::close(in[1]);
            // Their chatter would bury the test's own output.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            set_environment(true);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        if (!input.empty() &&
            ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
            ::close(in[1]);
            return -1;
        }
        ::close(in[1]);
        return child;
    }

    bool has_owner(const std::string& name) const {
        const pid_t child = ::fork();
        if (child == 0) {
            set_environment(true);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execlp("dbus-send", "dbus-send", "--session", "--print-reply",
                     "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus.GetNameOwner", ("string:" + name).c_str(), nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// The answer of a load as text: the key in hex, "none", or the error.
inline std::string describe(const std::expected<std::optional<MasterKey>, std::string>& loaded) {
    if (!loaded) {
        return "error: " + loaded.error();
    }
    if (!*loaded) {
        return "none";
    }
    std::string hex;
    for (unsigned char b : (*loaded)->bytes()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

inline std::string describe(const std::expected<MasterKey, std::string>& made) {
    return made ? describe(std::optional<MasterKey>(*made)) : "error: " + made.error();
}

} // namespace quillmere::bus_testing
