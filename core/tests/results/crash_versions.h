#pragma once
// The two versions of one result that the crash test's saver alternates between. They differ
// in size and in every byte, so a torn file matches neither; each document states its text's
// length in UTF-16 code units, as the page's documents do.
#include <array>
#include <string>

namespace quillmere::testing {

inline constexpr const char* kCrashDay = "2026-03-07";
inline constexpr const char* kCrashName = "quillmerev4-093015.txt";

struct CrashVersion {
    std::string text;
    std::string meta;
};

inline const std::array<CrashVersion, 2>& crash_versions() {
    static const std::array<CrashVersion, 2> versions = [] {
        std::string a;
        std::string b;
        for (int i = 0; i < 100000; ++i) {
            a += "甲乙丙丁戊\n"; // 16 bytes a line
        }
        for (int i = 0; i < 60000; ++i) {
            b += "子丑寅卯辰巳午未申酉\n"; // 31 bytes a line
        }
        return std::array<CrashVersion, 2>{
            CrashVersion{a, "{\"text_chars\": 600000, \"generation\": {\"completion_tokens\": 1}, "
                            "\"pad\": \"" +
                                std::string(300000, 'a') + "\"}"},
            CrashVersion{b, "{\"text_chars\": 660000, \"generation\": {\"completion_tokens\": 2}, "
                            "\"pad\": \"" +
                                std::string(500000, 'b') + "\"}"}};
    }();
    return versions;
}

} // namespace quillmere::testing
