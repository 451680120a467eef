#pragma once
// Helpers of the Windows tests: a scratch folder, UTF-8 paths, the stand-in program that records
// how it was started, and polling with a deadline.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::wintest {

std::filesystem::path path_of(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with everything in it. Its name
// holds Chinese characters and a space unless the test needs a name that any code page can hold
// (a program's char arguments).
class ScratchDir {
public:
    explicit ScratchDir(std::wstring_view stem = L"qm 测试 ");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return utf8_of(path_); }

private:
    std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& file, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& file);

// The names in a folder (UTF-8), sorted, as FindFirstFileW sees them.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// The folder of the running test program, where the build puts the stand-in programs too.
std::filesystem::path program_folder();

// The stand-in program "record_args.exe": started with QM_RECORD_FILE in its environment, it
// writes there its command line, then each argument as CommandLineToArgvW splits it, one per line.
std::filesystem::path record_args_program();

struct Recorded {
    std::string command_line;
    std::vector<std::string> arguments; // without the program itself
};

// Points the stand-in's record at the file for every program this process starts from now on.
void record_into(const std::filesystem::path& file);

// Waits for the stand-in's record; empty when none came in time.
std::optional<Recorded> wait_for_record(const std::filesystem::path& file);

bool poll_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

} // namespace quillmere::wintest
