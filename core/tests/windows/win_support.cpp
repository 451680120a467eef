#include "win_support.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "test_support.h"

namespace quillmere::wintest {

namespace fs = std::filesystem;

fs::path program_folder() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    // The call returns the length without the terminator; the unused rest of the buffer has to go,
    // or the path would carry trailing null characters.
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
    // Until it opens: right after the stand-in's rename Wine may still refuse it for a moment.
    std::string content;
    if (!testing::poll_until([&] {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                return false;
            }
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return true;
        })) {
        return std::nullopt;
    }
    std::istringstream lines(content);
    Recorded recorded;
    std::getline(lines, recorded.command_line);
    for (std::string line; std::getline(lines, line);) {
        recorded.arguments.push_back(line);
    }
    return recorded;
}

} // namespace quillmere::wintest
