#pragma once
// The pieces of the listing: the scan of a results folder and the token count of a metadata
// document.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "results/commands.h"

namespace quillmere::results {

// Days (newest first) with their ".txt" files (latest first). A missing folder is an empty
// list; any other failure to list it is the error. Whatever fails below that is skipped or
// counted as described by ResultFile: a file that is not regular or is too large to read fails
// alone. The only change it makes: temporary files of saves killed midway are removed.
std::expected<std::vector<ResultDay>, std::error_code>
scan_results(const std::filesystem::path& folder);

// What the store reads of a metadata document: generation.completion_tokens and the top-level
// text_chars (the text's length in UTF-16 code units), each when the whole text is JSON and
// that value is a non-negative integer.
struct MetaFacts {
    std::optional<std::uint64_t> tokens;
    std::optional<std::uint64_t> text_chars;
};
MetaFacts meta_facts(std::string_view document);

// generation.completion_tokens of a metadata document, as in MetaFacts.
std::optional<std::uint64_t> completion_tokens(std::string_view document);

// Whether the document may belong to the text: a save killed between its two renames leaves a
// new text beside the document of the old one, whose text_chars then disagrees with it. A
// document that states no text_chars belongs to its text.
bool describes_text(const MetaFacts& facts, std::string_view text);

} // namespace quillmere::results
