/*
 * Judges from strings the caller passes in whether OpenGL is drawn in software and whether the
 * user has already picked a way to draw. Neither answer reads the environment or the command line
 * itself.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <string>

#include "text/ascii.h"

namespace quillmere::platform {
namespace {

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `word` stands in the lower-case text as a word of its own.
bool has_word(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // Both ends of the text count as word borders. "swr" is not found in "swrast", where a
        // letter follows, but is in "swr (x)".
        if ((at == 0 || !is_word_character(text[at - 1])) &&
            (end == text.size() || !is_word_character(text[end]))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool is_software_renderer(std::string_view renderer) {
    constexpr std::string_view kSoftware[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swr", "gdi generic"};
    if (renderer.find_first_not_of(" \t") == std::string_view::npos) {
        return true;
    }
    std::string lower(renderer);
    // The names above and is_word_character know lower case only, so the text is lowered before
    // the search.
    std::ranges::transform(lower, lower.begin(), text::ascii_lower);
    return std::ranges::any_of(kSoftware,
                               [&](std::string_view name) { return has_word(lower, name); });
}

bool user_chose_graphics(std::string_view quick_backend, std::string_view rhi_backend,
                         std::span<const std::string_view> switches) {
    // Any non-empty value counts as a choice, whatever it names.
    if (!quick_backend.empty() || !rhi_backend.empty()) {
        return true;
    }
    return std::ranges::any_of(switches, [](std::string_view s) {
        return s.starts_with("--use-gl=") || s.starts_with("--use-angle=");
    });
}

} // namespace quillmere::platform
