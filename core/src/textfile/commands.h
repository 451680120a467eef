#pragma once
// Reading a text file into an input: one the writer picks in the open dialog, or the bytes of
// one dropped on the page. Both answer the decoded text, the encoding chosen and the file's name.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "dialogs/dialogs.h"

namespace quillmere {

// The largest file read into an input; a whole novel in one file stays well below it.
inline constexpr std::size_t kOpenedTextLimit = std::size_t{32} << 20;

struct OpenedText {
    std::string text;
    std::string encoding;
    std::string name; // the file's name without its folder
};
void to_json(nlohmann::ordered_json& j, const OpenedText& opened);

struct OpenTextFileArgs {
    static constexpr auto fields() { return std::make_tuple(); }
};

struct ReadDroppedFileArgs {
    std::string name;
    std::string bytes; // base64
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"name", &ReadDroppedFileArgs::name},
                               std::pair{"bytes", &ReadDroppedFileArgs::bytes});
    }
};

// nullopt when the dialog was cancelled.
std::expected<std::optional<OpenedText>, std::string> open_text_file(const OpenTextFileArgs& args,
                                                                     Dialogs& dialogs);
std::expected<OpenedText, std::string> read_dropped_file(const ReadDroppedFileArgs& args);

// The regular file at the UTF-8 path, decoded; its name comes first in every refusal.
std::expected<OpenedText, std::string> read_text_file(const std::string& path);

} // namespace quillmere
