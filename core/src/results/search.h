#pragma once
// Search over every saved result: its text and the three inputs its metadata document records.
// Results are taken newest first, as the listing orders them, by a few threads at once; their
// hits come out in that order, result by result, while the search goes on.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmere::results {

// One matching line. `text` is the line, cut around the match when it is long; `start` and
// `length` place the match in it, in UTF-16 code units as the page measures text.
struct SearchLine {
    std::string field;      // "text", or the input "p1", "p2", "skel"
    std::uint64_t line = 0; // the line's number in that field, from 0, blank lines counted
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

struct ResultHits {
    std::string day;
    std::string name;
    std::vector<SearchLine> lines;
};

struct SearchCounts {
    std::uint64_t hits = 0;    // lines reported
    std::uint64_t results = 0; // results with a reported line
    std::uint64_t scanned = 0; // results read
    bool truncated = false;    // the limit of lines was reached before the last result
    bool cancelled = false;
};

struct SearchLimits {
    std::size_t lines_per_result = 20;
    std::size_t total_lines = 500;
    std::size_t context_chars = 40; // kept on each side of a match in a long line
    unsigned threads = 4;
    std::size_t block_bytes = std::size_t{256} << 10; // read of a text at a time
};

// Case is ignored for ASCII letters. A text is read and looked through a block at a time, so a
// search holds a few blocks per thread however large the results are. `on_hits` is called for each
// result with a hit, in order, from one thread at a time; `cancelled` is polled between results. A
// missing folder finds nothing; any other failure to list it is the error.
std::expected<SearchCounts, std::error_code>
search_folder(const std::filesystem::path& folder, std::string_view query,
              const std::function<void(const ResultHits&)>& on_hits,
              const std::function<bool()>& cancelled, const SearchLimits& limits = {});

} // namespace quillmere::results
