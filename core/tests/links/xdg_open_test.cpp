#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/commands.h"
#include "links/commands.h"
#include "platform/system.h"
#include "quillmere/deployment.h"
#include "results/commands.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::read_bytes;
using quillmere::testing::TempDir;
using quillmere::testing::write_bytes;

const std::string kWeb = "https://" + std::string(deployment::web_domain);

// A stand-in xdg-open first on PATH. Each call leaves a folder "call-<pid>" in the log folder
// holding one file per argument, moved into place whole once written.
constexpr const char* kFakeXdgOpen = R"(#!/bin/sh
call="$QM_XDG_LOG/call-$$"
mkdir "$call.part"
i=0
for arg in "$@"; do
    i=$((i + 1))
    printf '%s' "$arg" > "$call.part/$i"
done
mv "$call.part" "$call"
exit "${QM_XDG_EXIT:-0}"
)";

class FakeXdgOpen : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path bin = tmp.path() / "bin";
    fs::path log = tmp.path() / "log";
    std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::unique_ptr<Opener> opener = make_system_opener();

    // Every program the opener starts inherits the write end (it is not close-on-exec), so the
    // read end reaches its end only when every started call has ended.
    int barrier[2] = {-1, -1};

    FakeXdgOpen() {
        if (::pipe(barrier) != 0) {
            throw std::runtime_error("pipe failed");
        }
        fs::create_directories(bin);
        fs::create_directories(log);
        write_bytes(bin / "xdg-open", kFakeXdgOpen);
        ::chmod((bin / "xdg-open").c_str(), 0755);
        ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
        ::setenv("QM_XDG_LOG", log.c_str(), 1);
    }
    ~FakeXdgOpen() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("QM_XDG_LOG");
        ::unsetenv("QM_XDG_EXIT");
        for (int fd : barrier) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The arguments of every finished call.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& entry : fs::directory_iterator(log)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".part")) {
                continue;
            }
            std::vector<std::string> args;
            for (int i = 1; fs::exists(entry.path() / std::to_string(i)); ++i) {
                args.push_back(read_bytes(entry.path() / std::to_string(i)));
            }
            out.push_back(args);
        }
        return out;
    }

    // The arguments of every call started so far, once all of them have ended: a call that
    // starts early but ends late is seen as well.
    std::vector<std::vector<std::string>> all_calls() {
        ::close(barrier[1]);
        barrier[1] = -1;
        char byte = 0;
        while (::read(barrier[0], &byte, 1) > 0) {
        }
        return calls();
    }
};

TEST_F(FakeXdgOpen, AddressWithShellCharactersArrivesUnchangedAsOneArgument) {
    const std::string url = kWeb + "/a b/\"q\" 'r'?x=1&y=%20%2F;$(touch pwned)`id`|*";
    auto opened = open_external({url}, *opener);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const auto seen = all_calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::vector<std::string>{url});
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FakeXdgOpen, RefusedAddressNeverReachesIt) {
    const std::string refused = kWeb + "?x=1 & echo refused";
    auto refusal = open_external({refused}, *opener);
    ASSERT_FALSE(refusal.has_value());
    // A later allowed call shows that the opener works and is the only call made.
    const std::string allowed = kWeb + "/status";
    ASSERT_TRUE(open_external({allowed}, *opener).has_value());
    const auto seen = all_calls();
    EXPECT_EQ(seen, std::vector<std::vector<std::string>>{{allowed}});
}

TEST_F(FakeXdgOpen, ResultsFolderWithPunctuationArrivesUnchanged) {
    const fs::path folder = tmp.path() / "成果 & \"notes\" 100%";
    const AppPaths paths;
    auto opened = open_results_dir({folder.string()}, paths, *opener);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const auto seen = all_calls();
    EXPECT_EQ(seen, std::vector<std::vector<std::string>>{{folder.string()}});
}

// The argument would end at the NUL byte and open a different, shorter address.
TEST_F(FakeXdgOpen, TargetWithANulByteIsRefusedAndNothingStarts) {
    const std::string target = kWeb + std::string("/a\0/../../evil", 15);
    auto opened = opener->open(target);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Invalid argument");
    EXPECT_TRUE(all_calls().empty());
}

TEST_F(FakeXdgOpen, MissingProgramIsReportedWithTheSystemsDescription) {
    const fs::path empty = tmp.path() / "empty";
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    auto opened = open_external({kWeb}, *opener);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "打开浏览器失败：No such file or directory");
}

// xdg-open answers at once whether the desktop had a program for the target; its failure is
// the command's, not a claimed success.
TEST_F(FakeXdgOpen, ItsFailureIsReportedWithWhatItsExitStatusMeans) {
    struct Case {
        const char* exit;
        std::string link_error;
    };
    const Case cases[] = {
        {"4", "打开浏览器失败：系统没有能打开它的程序（xdg-open 退出码 4）"},
        {"3", "打开浏览器失败：系统缺少打开它所需的程序（xdg-open 退出码 3）"},
        {"1", "打开浏览器失败：系统的打开程序失败了（xdg-open 退出码 1）"},
    };
    for (const auto& c : cases) {
        ::setenv("QM_XDG_EXIT", c.exit, 1);
        EXPECT_EQ(open_external({kWeb}, *opener), std::unexpected(c.link_error)) << c.exit;
    }
    const fs::path folder = tmp.path() / "成果";
    EXPECT_EQ(open_results_dir({folder.string()}, AppPaths{}, *opener),
              std::unexpected(
                  std::string("打开资源管理器失败：系统的打开程序失败了（xdg-open 退出码 1）")));
    EXPECT_EQ(all_calls().size(), 4u);
}

} // namespace
} // namespace quillmere
