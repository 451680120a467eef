#include "win_support.h"

#include <windows.h>

#include <sstream>

#include "test_support.h"

namespace quillmere::wintest {

namespace fs = std::filesystem;

fs::path program_folder() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer).parent_path();
}

fs::path record_args_program() {
    return program_folder() / L"record_args.exe";
}

void record_into(const fs::path& file) {
    SetEnvironmentVariableW(L"QM_RECORD_FILE", file.c_str());
}

std::optional<Recorded> wait_for_record(const fs::path& file) {
    std::error_code ec;
    if (!testing::poll_until([&] { return fs::exists(file, ec); })) {
        return std::nullopt;
    }
    std::istringstream lines(testing::read_bytes(file));
    Recorded recorded;
    std::getline(lines, recorded.command_line);
    for (std::string line; std::getline(lines, line);) {
        recorded.arguments.push_back(line);
    }
    return recorded;
}

} // namespace quillmere::wintest
