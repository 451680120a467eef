#pragma once
// The encoded chapter files of the decoding tests and the texts they hold.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmere::testing {

inline std::filesystem::path text_fixture(const std::string& name) {
    return std::filesystem::path(QUILLMERE_TEXT_FIXTURES) / name;
}

inline std::string fixture_bytes(const std::string& name) {
    std::ifstream in(text_fixture(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace quillmere::testing
