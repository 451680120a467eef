/*
 * Edits a command line held as text so that one more feature is disabled. It finds the last
 * matching switch, looks for the feature in its comma-separated value, and then returns the text
 * unchanged, extends that value or appends a new switch. The rest of the text is kept as it was.
 */
#include "platform/web_engine_flags.h"

#include <algorithm>
#include <cstddef>

namespace quillmere::platform {
namespace {

constexpr std::string_view kSwitch = "--disable-features=";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string with_disabled_feature(std::string_view flags, std::string_view feature) {
    // The value of the last --disable-features switch that starts a word.
    std::size_t last = std::string_view::npos;
    for (std::size_t at = flags.find(kSwitch); at != std::string_view::npos;
         at = flags.find(kSwitch, at + 1)) {
        // A match inside a longer word, as in x--disable-features=A, is not a switch and is passed
        // over.
        if (at == 0 || is_space(flags[at - 1])) {
            last = at;
        }
    }
    if (last == std::string_view::npos) {
        std::string out(flags);
        if (!out.empty() && !is_space(out.back())) {
            out += ' ';
        }
        out += kSwitch;
        out += feature;
        return out;
    }
    const std::size_t begin = last + kSwitch.size();
    std::size_t end = begin;
    while (end < flags.size() && !is_space(flags[end])) {
        ++end;
    }
    const std::string_view value = flags.substr(begin, end - begin);
    // Whole items are compared, so AB in the list does not count as A. For the value A,B the items
    // start at 0 and 2, and from becomes 4, past the size of 3, which ends the loop.
    for (std::size_t from = 0; from <= value.size();) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        if (value.substr(from, comma - from) == feature) {
            return std::string(flags);
        }
        from = comma + 1;
    }
    // The feature goes in right after the value, before any later flags: disabling B in
    // "--disable-features=A --x" gives "--disable-features=A,B --x". An empty value gets no comma.
    std::string out(flags.substr(0, end));
    if (!value.empty()) {
        out += ',';
    }
    out += feature;
    out += flags.substr(end);
    return out;
}

} // namespace quillmere::platform
