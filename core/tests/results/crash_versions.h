#pragma once
// The two versions of one result that the crash test's saver alternates between. They differ
// in size and in every byte, so a torn file matches neither.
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
            CrashVersion{a, "{\"generation\": {\"completion_tokens\": 1}, \"pad\": \"" +
                                std::string(300000, 'a') + "\"}"},
            CrashVersion{b, "{\"generation\": {\"completion_tokens\": 2}, \"pad\": \"" +
                                std::string(500000, 'b') + "\"}"}};
    }();
    return versions;
}

// Which version the bytes are whole: 0 or 1, or -1 for anything else.
inline int version_of(const std::string& bytes, bool meta) {
    for (int v = 0; v < 2; ++v) {
        if (bytes == (meta ? crash_versions()[v].meta : crash_versions()[v].text)) {
            return v;
        }
    }
    return -1;
}

} // namespace quillmere::testing
