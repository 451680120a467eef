// The release's installer (packaging/windows/quillmere.nsi), built around the stand-in program
// as quillmere.exe: a silent install, the update's passive start waiting for the running client
// and starting it again, and an uninstall that keeps the results. One test: every step works on
// the same per-user install, its uninstall entry and the client's lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/installer.h"
#include "quillmere/deployment.h"
#include "test_support.h"
#include "text/wide.h"
#include "update/relaunch.h"
#include "win_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::poll_until;
using testing::read_bytes;
using testing::TempDir;
using testing::utf8_of;

const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                   text::to_wide(deployment::identifier);

fs::path setup_program() {
    return wintest::program_folder() /
           ("quillmere-" + std::string(deployment::version) + "-setup.exe");
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        return {};
    }
    fs::path out(path);
    CoTaskMemFree(path);
    return out;
}

// The process's exit code, or nullopt when it could not be started or did not end in time.
std::optional<DWORD> run(const std::wstring& command_line) {
    std::wstring line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return std::nullopt;
    }
    CloseHandle(info.hThread);
    std::optional<DWORD> code;
    DWORD exit = 0;
    if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(info.hProcess, &exit)) {
        code = exit;
    }
    CloseHandle(info.hProcess);
    return code;
}

std::optional<std::wstring> uninstall_value(const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buffer);
}

TEST(SetupPackage, InstallsUpdatesPassivelyAfterTheClientEndsAndUninstallsKeepingResults) {
    ASSERT_TRUE(fs::exists(setup_program())) << setup_program();
    TempDir scratch;
    const fs::path dir = scratch.path() / L"程序 目录";
    const fs::path shortcut =
        known_folder(FOLDERID_Programs) / (text::to_wide(deployment::product_name) + L".lnk");

    // Silent, into a folder of the user's choice (NSIS takes /D= last and unquoted).
    ASSERT_EQ(run(L"\"" + setup_program().wstring() + L"\" /S /D=" + dir.wstring()), 0u);
    EXPECT_TRUE(fs::exists(dir / "quillmere.exe"));
    EXPECT_TRUE(fs::exists(dir / "plugins" / "helper.exe"));
    EXPECT_TRUE(fs::exists(dir / "uninstall.exe"));
    const std::string notices = read_bytes(dir / "THIRD-PARTY-NOTICES.txt");
    for (const char* part :
         {"===== curl", "===== libsodium", "===== ICU", "===== cpp-httplib", "===== LevelDB",
          "===== snappy", "===== Qt", "GNU LESSER GENERAL PUBLIC LICENSE"}) {
        EXPECT_NE(notices.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
    EXPECT_EQ(uninstall_value(L"DisplayVersion"), text::to_wide(deployment::version));
    EXPECT_EQ(uninstall_value(L"DisplayName"), text::to_wide(deployment::product_name));
    EXPECT_EQ(uninstall_value(L"InstallLocation"), dir.wstring());
    EXPECT_EQ(uninstall_value(L"QuietUninstallString"),
              L"\"" + (dir / "uninstall.exe").wstring() + L"\" /S");

    // The update: the running client holds its lock, starts "setup.exe /P /R" and ends.
    const fs::path result = dir / "output" / "2026-03-07" / "quillmerev4-110000.txt";
    fs::create_directories(result.parent_path());
    testing::write_bytes(result, "成果");
    fs::remove(dir / "plugins" / "helper.exe");
    const fs::path lock_file = known_folder(FOLDERID_LocalAppData) /
                               std::string(deployment::identifier) / "webengine" / "profile.lock";
    fs::create_directories(lock_file.parent_path());
    const fs::path record = scratch.path() / "restarted.txt";
    wintest::record_into(record);
    {
        const auto client = update::ProfileLock::take(lock_file, 0ms);
        ASSERT_TRUE(client.held());
        const auto started = platform::start_passive_installer(utf8_of(setup_program()));
        ASSERT_TRUE(started.has_value()) << started.error();
        EXPECT_FALSE(poll_until([&] { return fs::exists(dir / "plugins" / "helper.exe"); }, 3s))
            << "files were replaced while the client ran";
    }
    const auto restarted = wintest::wait_for_record(record);
    ASSERT_TRUE(restarted.has_value()) << "the client was not started after the update";
    EXPECT_TRUE(restarted->arguments.empty());
    EXPECT_TRUE(fs::exists(dir / "plugins" / "helper.exe")) << "installed into the same folder";

    // The uninstaller runs from a copy of itself: its end is seen in what it removed.
    ASSERT_EQ(run(L"\"" + (dir / "uninstall.exe").wstring() + L"\" /S"), 0u);
    EXPECT_TRUE(poll_until(
        [&] { return !uninstall_value(L"DisplayName") && !fs::exists(dir / "uninstall.exe"); }));
    EXPECT_FALSE(fs::exists(dir / "quillmere.exe"));
    EXPECT_FALSE(fs::exists(dir / "plugins"));
    EXPECT_FALSE(fs::exists(dir / "THIRD-PARTY-NOTICES.txt"));
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_EQ(read_bytes(result), "成果") << "the results stay";
}

} // namespace
} // namespace quillmere
