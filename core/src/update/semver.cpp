/*
 * Parses semantic versions and orders them by precedence. parse_semver peels the text from the
 * right, build metadata first and then the pre-release, and requires exactly three numbers in what
 * remains. compare relies on the parser's rules, above all on numeric identifiers having no
 * leading zeros.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace quillmere::update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not numeric, although all_of alone would say so.
bool is_numeric(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_digit);
}

// Accepts "0" but not "01". A number too large for unsigned long long gives nullopt instead of
// wrapping round.
std::optional<unsigned long long> parse_number(std::string_view s) {
    if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts so that callers can refuse them: "1..2" gives "1", "" and "2", and empty text
// gives one empty part. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        // Without a further dot the length is huge, and substr cuts it to the rest of the text.
        parts.push_back(s.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Identifiers are non-empty runs of [0-9A-Za-z-]; numeric pre-release ones have no leading zero.
bool valid_identifiers(const std::vector<std::string_view>& ids, bool numbers_strict) {
    return std::ranges::all_of(ids, [&](std::string_view id) {
        if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) {
            return false;
        }
        return !numbers_strict || !is_numeric(id) || parse_number(id).has_value();
    });
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    // Build metadata goes first because it may contain a dash: in 1.0.0+a-b the dash starts no
    // pre-release. It is checked, then dropped; leading zeros are allowed in it.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!valid_identifiers(split_dots(text.substr(plus + 1)), false)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer version;
    // Only the first dash separates, so 1.0.0-x-y has the single identifier "x-y".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const auto ids = split_dots(text.substr(dash + 1));
        if (!valid_identifiers(ids, true)) {
            return std::nullopt;
        }
        version.pre_release.assign(ids.begin(), ids.end());
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    // False sorts before true, so the version with an empty list, the release, comes out greater;
    // two releases are equal.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool x_num = is_numeric(x);
        const bool y_num = is_numeric(y);
        std::strong_ordering c = std::strong_ordering::equal;
        // Comparing lengths first puts rc.2 before rc.10, where plain text order would reverse
        // them.
        if (x_num && y_num) {
            // Equal-length digit strings without leading zeros compare as text.
            c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;
        } else if (x_num != y_num) {
            c = x_num ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = x <=> y;
        }
        if (c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal here, so 1.0.0-alpha sorts before 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace quillmere::update
