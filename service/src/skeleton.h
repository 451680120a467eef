#pragma once
// Reading a skeleton the way the client does: lines that count, and what kind each one is.
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::service {

enum class LineKind { slot, title, anchor };

struct SkeletonLine {
    std::string text; // the line whole, indentation kept, without a final carriage return
    LineKind kind = LineKind::anchor;
};

// Splits at LF and keeps every line that is neither blank nor a lone 骨架 / 骨架： label.
std::vector<SkeletonLine> read_skeleton(std::string_view skeleton);

// The leading run of spaces, ideographic spaces and tabs.
std::string_view leading_indent(std::string_view line);

} // namespace quillmere::service
