/*
 * Cuts a skeleton into lines and sorts them by kind. read_skeleton() drops blank lines and labels
 * and has kind_of() classify the rest; each kept line is copied, so the result does not depend on
 * the input's lifetime.
 */
#include "skeleton.h"

#include "utf8.h"

namespace quillmere::service {
namespace {

constexpr std::string_view slot_open = "\u3010";
constexpr std::string_view label_word = "\u9aa8\u67b6"; // 骨架

bool is_label(std::string_view line) {
    if (!line.starts_with(label_word)) {
        return false;
    }
    std::string_view rest = line.substr(label_word.size());
    if (rest.starts_with(":")) {
        rest.remove_prefix(1);
    } else if (rest.starts_with("\uFF1A")) {
        rest.remove_prefix(std::string_view("\uFF1A").size());
    }
    return trim(rest).empty();
}

LineKind kind_of(std::string_view line) {
    // The slot test comes first, so a line such as "# 【x】" is a slot and not a title.
    if (line.find(slot_open) != std::string_view::npos) {
        return LineKind::slot;
    }
    return trim(line).starts_with('#') ? LineKind::title : LineKind::anchor;
}

} // namespace

std::vector<SkeletonLine> read_skeleton(std::string_view skeleton) {
    std::vector<SkeletonLine> lines;
    std::size_t start = 0;
    // With <=, the text after the last LF gets its turn even when empty; an empty skeleton makes
    // one pass and yields nothing.
    while (start <= skeleton.size()) {
        std::size_t end = skeleton.find('\n', start);
        if (end == std::string_view::npos) {
            end = skeleton.size();
        }
        std::string_view line = skeleton.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!trim(line).empty() && !is_label(line)) {
            lines.push_back({std::string(line), kind_of(line)});
        }
        start = end + 1;
    }
    return lines;
}

// The result is a view into line. An ideographic space takes three bytes, so one followed by a
// plain space gives a length of 4.
std::string_view leading_indent(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const Decoded d = decode_at(line, pos);
        if (d.cp != U' ' && d.cp != U'\t' && d.cp != U'\u3000') {
            break;
        }
        pos += d.len;
    }
    return line.substr(0, pos);
}

} // namespace quillmere::service
