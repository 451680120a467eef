#pragma once
// The pieces of the listing: the scan of a results folder and the token count of a metadata
// document.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "results/commands.h"

namespace quillmere::results {

// Days (newest first) with their ".txt" files (latest first). A missing folder is an empty
// list; any other failure to list it is the error. Whatever fails below that is skipped or
// counted as described by ResultFile: a file that is not regular or is too large to read fails
// alone. Links are not followed: a day folder, text or metadata document that is a link is
// skipped. The only change it makes: it clears up after saves killed midway. With a local data
// folder, each day's index there (listing_index.h) spares reading results that did not change.
std::expected<std::vector<ResultDay>, std::error_code>
scan_results(const std::filesystem::path& folder, const std::string& local_data = {});

// Orders the files of each day by name and the days by name, both descending and byte by byte:
// with the page's names the newest day first and, within a day, the latest save first.
void order_newest_first(std::vector<ResultDay>& days);

// What the listing takes from a metadata document; all empty unless the whole text is JSON.
struct MetadataSummary {
    std::optional<std::uint64_t> tokens; // generation.completion_tokens, a non-negative integer
    std::optional<std::string> finish;   // generation.finish, a text
    std::optional<bool> truncated;       // generation.truncated, a boolean
    std::optional<std::string> skel;     // params.skel up to the end of its first line that counts
    std::optional<std::string> rewrite_kind; // rewrite.kind, a text, when rewrite is an object
    bool merged = false;                     // merged is an object
    bool self_test = false;                  // self_test is an object
    std::optional<std::string> own_title;    // own_title, a text
};
MetadataSummary scan_metadata(std::string_view document);

// generation.completion_tokens of a metadata document when the whole text is JSON and that
// value is a non-negative integer.
std::optional<std::uint64_t> completion_tokens(std::string_view document);

// The first line of a skeleton that counts: not blank and not a "骨架：" label line; empty when
// there is none.
std::string_view first_skeleton_line(std::string_view skel);

// The members of a listed file that come from its text (chars, title) and from its metadata
// document (tokens, and the rest unless the text gave the title).
void describe_text(ResultFile& file, std::string_view text);
void describe_metadata(ResultFile& file, std::string_view document);

} // namespace quillmere::results
