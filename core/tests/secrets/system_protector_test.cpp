/*
 * Stores and recovers secrets through the system protector with the process's environment
 * redirected into a scratch folder, then checks both the results and the key file left on disk.
 * The global environment sets the variables before any test runs, and its static root gives the
 * tests the paths to look in. The parameterized cases change HOME and XDG_CONFIG_HOME for the
 * whole process, so their fixture puts both back after each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "secrets/commands.h"
#include "secrets/key_file.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The process's user folders point into a scratch folder, and there is no session bus, so the
// master key has to go to the file.
class ScratchHome final : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "qm-home-XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so root can only be taken from
        // pattern after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Only the runtime folder is created; home and config are set as paths that do not exist
        // yet.
        fs::create_directories(root / "run");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override { fs::remove_all(root); }
    static inline fs::path root;
};

// Registration happens during static initialization, before the tests are run. GoogleTest takes
// ownership of the object and deletes it, so it must not be freed here.
[[maybe_unused]] const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchHome);

const std::string kApiKey = "qm-Hm6xJ6wJ9iR8fQ6jL2cV2xF7";

TEST(SecretCommands, RoundTripThroughTheKeyFile) {
    auto stored = protect_secret({kApiKey}, system_secret_protector());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(stored->starts_with("qmk1:"));

    const fs::path key_file = ScratchHome::root / "config" / "com.quillmere.client" / "master.key";
    ASSERT_TRUE(fs::exists(key_file));
    EXPECT_EQ(default_key_file_path(), key_file.string());
    std::ifstream in(key_file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(raw.find("qm-"), std::string::npos);

    auto recovered = recover_secret({*stored}, system_secret_protector());
    ASSERT_TRUE(recovered) << recovered.error();
    EXPECT_EQ(*recovered, std::optional<std::string>(kApiKey));
}

TEST(SecretCommands, ValuesThatCannotBeRecoveredAreNull) {
    // A successful store comes first, even when this test runs alone, so the nulls below are not
    // those of a protector that never worked.
    ASSERT_TRUE(protect_secret({"x"}, system_secret_protector()));
    // Two of these carry the qmk1: prefix, so the prefix alone must not be enough. Each value has
    // to give a successful result holding null, not an error.
    for (const std::string stored : {"", "qm-plain-key", "qmk1:AAAA", "qmk1:%%%"}) {
        auto recovered = recover_secret({stored}, system_secret_protector());
        ASSERT_TRUE(recovered) << recovered.error();
        EXPECT_EQ(*recovered, std::nullopt) << stored;
    }
}

struct PathCase {
    std::string name;
    const char* config;
    const char* home;
    std::string expected;
    friend std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }
};

class DefaultKeyFilePath : public ::testing::TestWithParam<PathCase> {
protected:
    void TearDown() override {
        ::setenv("HOME", (ScratchHome::root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (ScratchHome::root / "config").c_str(), 1);
    }
};

TEST_P(DefaultKeyFilePath, FollowsTheUsersConfigFolder) {
    const auto& c = GetParam();
    // A null in the case means the variable is absent, which is different from set but empty.
    c.config ? ::setenv("XDG_CONFIG_HOME", c.config, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(default_key_file_path(), c.expected);
}

// The relative case sets XDG_CONFIG_HOME to "cfg" and still expects the path under
// /home/u/.config, the same answer as with the variable unset.
INSTANTIATE_TEST_SUITE_P(
    Environments, DefaultKeyFilePath,
    ::testing::Values(
        PathCase{"XdgConfigHome", "/cfg", "/home/u", "/cfg/com.quillmere.client/master.key"},
        PathCase{"RelativeXdgIsIgnored", "cfg", "/home/u",
                 "/home/u/.config/com.quillmere.client/master.key"},
        PathCase{"HomeOnly", nullptr, "/home/u", "/home/u/.config/com.quillmere.client/master.key"},
        PathCase{"Neither", nullptr, nullptr, ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quillmere
