/*
 * Implements the portable helpers: path and UTF-8 conversion, whole-file reading and writing,
 * sorted listings, polling, the latch and the choice of the service program. File helpers throw
 * when a file cannot be opened or written, so a broken setup stops the test at once, while polling
 * reports a timeout through its result.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillmere::testing {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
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
    // For an empty file this insertion sets the fail bit on out, but str still gives an empty
    // string, as it should.
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(utf8_of(entry.path().filename()));
    }
    std::ranges::sort(names);
    return names;
}

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so even a zero deadline
        // gets one check.
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Latch::count_down() {
    const std::lock_guard lock(mutex_);
    // Only the step to exactly zero wakes the waiters. wait accepts anything at or below zero, so
    // a latch made with 0 does not block.
    if (--count_ == 0) {
        zero_.notify_all();
    }
}

void Latch::wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [this] { return count_ <= 0; });
}

std::string service_executable() {
    const char* chosen = std::getenv("QUILLMERE_SERVICE_EXE");
    // A variable set to an empty text counts as unset. The fallback is the macro of the same name,
    // fixed when the tests are built.
    return chosen != nullptr && *chosen != '\0' ? chosen : QUILLMERE_SERVICE_EXE;
}

} // namespace quillmere::testing
