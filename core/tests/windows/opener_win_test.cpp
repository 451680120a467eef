#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/system.h"
#include "platform/win_error.h"
#include "test_support.h"
#include "text/wide.h"
#include "win_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The scheme is the process's own: CTest runs the cases side by side.
std::string scheme() {
    return "quillmere-opener-test-" + std::to_string(GetCurrentProcessId());
}

// A URL scheme of its own whose handler is the stand-in program, so that the shell's default
// action can be watched without a browser. Written through the merged classes key, which puts it
// under the current user's classes on Windows (Wine's shell reads only the merged key); removed
// after.
class OpenerWithStandIn : public ::testing::Test {
protected:
    TempDir scratch;
    fs::path record = scratch.path() / L"record.txt";

    void SetUp() override {
        const std::wstring base = text::to_wide(scheme());
        const std::wstring command = L"\"" + wintest::record_args_program().native() + L"\" \"%1\"";
        const std::wstring empty;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, base.c_str(), L"URL Protocol", REG_SZ,
                                  empty.c_str(), sizeof(wchar_t)),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, (base + L"\\shell\\open\\command").c_str(),
                                  nullptr, REG_SZ, command.c_str(),
                                  DWORD((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        wintest::record_into(record);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, text::to_wide(scheme()).c_str()); }
};

TEST_F(OpenerWithStandIn, HandsTheAddressOverUnchangedAsOneArgument) {
    const std::string url = scheme() + "://host/a b/c?x=1&y=%20%&z=中文#frag";
    auto opened = make_system_opener()->open(url);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto recorded = wintest::wait_for_record(record);
    ASSERT_TRUE(recorded.has_value()) << "the stand-in was not started";
    EXPECT_EQ(recorded->arguments, std::vector<std::string>{url}) << recorded->command_line;
}

TEST_F(OpenerWithStandIn, LeavesQuotesInTheAddressForTheHandlerToRead) {
    // The handler's command puts the address between quotes, so an address with quotes of its
    // own splits there; what matters is that no command interpreter reads it and that it
    // arrives byte for byte in the handler's command line.
    const std::string url = scheme() + "://host/say \"hi\" & echo";
    auto opened = make_system_opener()->open(url);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto recorded = wintest::wait_for_record(record);
    ASSERT_TRUE(recorded.has_value()) << "the stand-in was not started";
    EXPECT_NE(recorded->command_line.find("\"" + url + "\""), std::string::npos)
        << recorded->command_line;
}

TEST(Opener, AMissingTargetIsTheSystemsDescription) {
    TempDir scratch;
    const std::string missing =
        testing::utf8_of(scratch.path() / L"不存在 的 文件夹" / L"x & y.txt");
    auto opened = make_system_opener()->open(missing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().empty());
    const std::string not_found = platform::windows_error_text(ERROR_FILE_NOT_FOUND);
    const std::string no_path = platform::windows_error_text(ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(opened.error() == not_found || opened.error() == no_path) << opened.error();
}

} // namespace
} // namespace quillmere
