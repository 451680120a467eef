#include <gtest/gtest.h>

#include <fcntl.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "secrets/secret_service.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// A private session bus that starts nothing on demand, with or without a Secret Service
// (gnome-keyring, its login keyring unlocked with a password), in a scratch home.
class PrivateSession {
public:
    explicit PrivateSession(bool with_keyring) {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        root_ = pattern;
        fs::create_directories(root_ / "home" / "data");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        address_ = "unix:path=" + (root_ / "bus").string();
        std::ofstream(root_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>"
            << address_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string()},
                     "");
        if (bus_ <= 0 || !wait_for([&] { return fs::exists(root_ / "bus"); })) {
            return;
        }
        if (with_keyring) {
            keyring_ =
                spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                      "password");
            if (keyring_ <= 0 || !wait_for([&] { return has_owner("org.freedesktop.secrets"); })) {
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
                ::kill(pid, SIGTERM);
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

    static bool wait_for(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

// The answer of a load as text: the key in hex, "none", or the error.
std::string describe(const std::expected<std::optional<MasterKey>, std::string>& loaded) {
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

std::string describe(const std::expected<MasterKey, std::string>& made) {
    return made ? describe(std::optional<MasterKey>(*made)) : "error: " + made.error();
}

// Puts a value where the source keeps its key, as another program (or damage) could.
std::string plant(const char* value) {
    SecretSchema schema{};
    schema.name = "com.quillmere.client.MasterKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    const bool stored =
        secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted", value, nullptr,
                                   &error, "kind", "master-key", nullptr);
    std::string answer = stored ? "" : std::string("cannot plant: ") + error->message;
    if (error != nullptr) {
        g_error_free(error);
    }
    return answer;
}

class WithSecretService : public ::testing::Test {
protected:
    PrivateSession session{true};
    void SetUp() override {
        ASSERT_TRUE(session.ready()) << "cannot start dbus-daemon and gnome-keyring-daemon "
                                        "(scripts/setup.sh installs them)";
    }
};

TEST_F(WithSecretService, StoresAKeyAndReadsTheSameOneBack) {
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), "none");
    const std::string made =
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); });
    ASSERT_EQ(made.size(), 2 * kMasterKeySize) << made;
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), made);
    // A second creator finds the key and keeps it.
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load_or_create()); }),
              made);
}

struct DamagedCase {
    std::string label;
    std::string value;
};

class DamagedSecretServiceValue : public WithSecretService,
                                  public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSecretServiceValue, IsAnErrorAndIsNotReplaced) {
    const std::string value = GetParam().value;
    ASSERT_EQ(session.in_child([&] { return plant(value.c_str()); }), "");
    const std::string damaged = "error: 密钥服务里的主密钥已损坏";
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), damaged);
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load_or_create()); }),
              damaged);
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), damaged);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedSecretServiceValue,
                         ::testing::Values(DamagedCase{"not_base64", "not a key!"},
                                           DamagedCase{"too_short", "AAAAAAAAAAAAAAAAAAAAAA=="},
                                           DamagedCase{"too_long", std::string(64, 'A')}),
                         [](const auto& info) { return info.param.label; });

TEST(SecretServiceWithoutABus, IsUnavailableWithoutTryingToStartOne) {
    const PrivateSession session(false);
    ASSERT_TRUE(session.ready());
    const std::string unavailable = "error: 密钥服务不可用：没有会话总线";
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }, false),
              unavailable);
    EXPECT_EQ(
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); }, false),
        unavailable);
}

TEST(SecretServiceWithoutAProvider, IsUnavailableWithTheBussDescription) {
    const PrivateSession session(false);
    ASSERT_TRUE(session.ready());
    const std::string answer =
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); });
    EXPECT_TRUE(answer.starts_with("error: 密钥服务不可用：") &&
                answer.size() > std::string("error: 密钥服务不可用：").size())
        << answer;
}

} // namespace
} // namespace quillmere
