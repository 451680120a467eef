#pragma once
// Semantic versions and their precedence, the order in which updates are offered.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillmere::update {

struct SemVer {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers; empty for a release
    // Build metadata is accepted but takes no part in the order.
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD] with the grammar's rules (no leading zeros in numbers, no empty
// identifiers); nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release; identifiers compare
// numerically when both are numbers, numbers before words, and a shorter list before a longer one.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

} // namespace quillmere::update
