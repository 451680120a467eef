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
// alone. Links are not followed: a day folder, text or metadata document that is a link is
// skipped. The only change it makes: it clears up after saves killed midway.
std::expected<std::vector<ResultDay>, std::error_code>
scan_results(const std::filesystem::path& folder);

// generation.completion_tokens of a metadata document when the whole text is JSON and that
// value is a non-negative integer.
std::optional<std::uint64_t> completion_tokens(std::string_view document);

} // namespace quillmere::results
