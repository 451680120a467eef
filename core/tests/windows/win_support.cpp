#include "win_support.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "text/wide.h"

namespace quillmere::wintest {

namespace fs = std::filesystem;

fs::path path_of(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ScratchDir::ScratchDir(std::wstring_view stem) {
    static std::atomic<unsigned> counter{0};
    std::mt19937 random(std::random_device{}());
    path_ = fs::temp_directory_path() /
            (std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter) + L"-" + std::to_wstring(random()));
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_bytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + utf8_of(file));
    }
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + utf8_of(file));
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(text::to_utf8(name));
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::ranges::sort(names);
    return names;
}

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
    if (!poll_until([&] { return fs::exists(file, ec); })) {
        return std::nullopt;
    }
    std::istringstream lines(read_bytes(file));
    Recorded recorded;
    std::getline(lines, recorded.command_line);
    for (std::string line; std::getline(lines, line);) {
        recorded.arguments.push_back(line);
    }
    return recorded;
}

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace quillmere::wintest
