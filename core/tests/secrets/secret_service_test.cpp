#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "secrets/commands.h"
#include "secrets/secret_service.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// A private session bus on which the Secret Service can be started but never comes up, as with
// a keyring daemon that hangs at start: the bus would answer a look-up only after its own start
// time-out, longer than a unit test may take.
class HangingSecretService final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-bus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "services");
        std::ofstream(root / "services" / "org.freedesktop.secrets.service")
            << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 20\n";
        std::ofstream(root / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:dir=" << root.string()
            << "</listen><servicedir>" << (root / "services").string()
            << "</servicedir><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";

        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        daemon = ::fork();
        ASSERT_GE(daemon, 0);
        if (daemon == 0) {
            // Its own process group, so the hanging service it starts goes with it.
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string config = "--config-file=" + (root / "bus.conf").string();
            ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address",
                     nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string address;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            address += c;
        }
        ::close(out[0]);
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }

    void TearDown() override {
        if (daemon > 0) {
            ::kill(-daemon, SIGKILL);
            ::waitpid(daemon, nullptr, 0);
        }
        fs::remove_all(root);
    }

    static inline fs::path root;
    static inline pid_t daemon = -1;
};

[[maybe_unused]] const auto* const kBus =
    ::testing::AddGlobalTestEnvironment(new HangingSecretService);

TEST(HangingSecretService, IsReportedUnavailableAndNotAskedAgain) {
    SecretServiceSource source;
    auto first = source.load();
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("密钥服务不可用：")) << first.error();
    auto second = SecretServiceSource().load_or_create();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
}

TEST(HangingSecretService, KeyIsProtectedWithTheKeyFileInstead) {
    auto stored = protect_secret({"qm-Zr8vK2mQ7pL4xN9sT1wE6yU3"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(
        fs::exists(HangingSecretService::root / "config" / "com.quillmere.client" / "master.key"));
    auto recovered = recover_secret({*stored});
    ASSERT_TRUE(recovered) << recovered.error();
    EXPECT_EQ(*recovered, std::optional<std::string>("qm-Zr8vK2mQ7pL4xN9sT1wE6yU3"));
}

} // namespace
} // namespace quillmere
