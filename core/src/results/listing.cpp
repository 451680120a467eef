/*
 * Fills in what a listing shows about each result and puts days and files in order. The text is
 * described first and the metadata second: the text supplies the character count and, if it can,
 * the title, and the metadata adds the rest and a title only where none was found. The functions
 * keep no state and work only on the records and texts passed in.
 */
#include <algorithm>

#include "results/listing.h"
#include "text/page_text.h"
#include "text/unicode.h"

namespace quillmere::results {

void order_newest_first(std::vector<ResultDay>& days) {
    // std::string compares byte by byte as unsigned values; a prefix sorts after its extensions
    // when descending.
    for (ResultDay& day : days) {
        std::ranges::sort(day.files,
                          [](const ResultFile& a, const ResultFile& b) { return a.name > b.name; });
    }
    std::ranges::sort(days, [](const ResultDay& a, const ResultDay& b) { return a.day > b.day; });
}

namespace {

// The title of a text whose first line that counts is a title line.
std::optional<std::string> title_of(std::string_view text) {
    return text::title_name(text::first_counted_line(text));
}

} // namespace

// Returns a view into skel, so skel must outlive it. A label with nothing after it is skipped, so
// "骨架：", a blank line and then "甲" gives "甲". A label followed by text on the same line counts,
// and that line comes back whole, label included.
std::string_view first_skeleton_line(std::string_view skel) {
    constexpr std::string_view kLabel = "骨架";
    for (std::size_t start = 0; start <= skel.size();) {
        std::size_t end = skel.find('\n', start);
        if (end == std::string_view::npos) {
            end = skel.size();
        }
        std::string_view line = skel.substr(start, end - start);
        // Moving on before the checks lets each continue below go to the next line. At the last
        // line start becomes size + 1, which ends the loop.
        start = end + 1;
        if (text::trim_page_white_space(line).empty()) {
            continue;
        }
        if (line.starts_with(kLabel)) {
            std::string_view rest = line.substr(kLabel.size());
            if (rest.starts_with(":")) {
                rest.remove_prefix(1);
            } else if (rest.starts_with("：")) {
                rest.remove_prefix(std::string_view("：").size());
            }
            if (text::trim_page_white_space(rest).empty()) {
                continue;
            }
        }
        return line;
    }
    return {};
}

namespace {

// The order sets the precedence when several marks are present: merged wins over a rewrite, and a
// rewrite over a self test. A rewrite kind other than the two named here does not end the search,
// so such a document with self_test set is still "self_test".
std::optional<std::string> kind_of(const MetadataSummary& meta) {
    if (meta.merged) {
        return "merged";
    }
    if (meta.rewrite_kind == "gap" || meta.rewrite_kind == "continue") {
        return meta.rewrite_kind;
    }
    if (meta.self_test) {
        return "self_test";
    }
    return std::nullopt;
}

} // namespace

void describe_text(ResultFile& file, std::string_view text) {
    const auto chars = text::count_utf8_chars(text);
    // Text that is not valid UTF-8 has no count: it is listed with 0 characters and no title
    // instead of failing.
    file.chars = chars.value_or(0);
    file.title = chars ? title_of(text) : std::nullopt;
}

void describe_metadata(ResultFile& file, std::string_view document) {
    MetadataSummary meta = scan_metadata(document);
    file.tokens = meta.tokens;
    // Needs describe_text to have run first on the same record, since a title already there is
    // kept.
    if (!file.title && meta.skel) {
        file.title = text::title_name(first_skeleton_line(*meta.skel));
    }
    file.finish = std::move(meta.finish);
    file.truncated = meta.truncated;
    // kind_of reads rewrite_kind and the two flags, none of which has been moved from at this
    // point.
    file.kind = kind_of(meta);
    file.own_title = std::move(meta.own_title);
}

} // namespace quillmere::results
