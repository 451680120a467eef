/*
 * Builds the names a save gives its temporary and aside files and takes them apart again. Both
 * builders and parse_leftover rely on the same head, endings and three-number id, so a change to
 * one must be made in the others.
 */
#include "files/temporary_name.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <random>

namespace quillmere::files {
namespace {

constexpr std::string_view kTemporaryEnding = ".tmp";
constexpr std::string_view kAsideEnding = ".aside";

} // namespace

std::string temporary_name(unsigned long process_id) {
    // Shared by all threads, so two saves in one process differ even if their random parts agree.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(kLeftoverHead) + std::to_string(process_id) + "-" +
           std::to_string(++counter) + "-" + std::to_string(random() & 0xFFFFFFFFu) +
           std::string(kTemporaryEnding);
}

std::string aside_name(std::string_view first_temporary, std::string_view original) {
    // The argument must end in ".tmp": ".quillmere-41-2-7.tmp" with "a.txt" gives
    // ".quillmere-41-2-7.a.txt.aside".
    first_temporary.remove_suffix(kTemporaryEnding.size());
    return std::string(first_temporary) + "." + std::string(original) + std::string(kAsideEnding);
}

std::optional<Leftover> parse_leftover(std::string_view name) {
    if (!name.starts_with(kLeftoverHead)) {
        return std::nullopt;
    }
    // The id holds no dot, so the first one after the head ends it, however many the original name
    // has.
    const std::size_t dot = name.find('.', kLeftoverHead.size());
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view id = name.substr(kLeftoverHead.size(), dot - kLeftoverHead.size());
    const std::string_view rest = name.substr(dot);
    Leftover leftover;
    if (rest != kTemporaryEnding) {
        if (!rest.ends_with(kAsideEnding)) {
            return std::nullopt;
        }
        leftover.original = rest.substr(1, rest.size() - 1 - kAsideEnding.size());
        // "." and ".." name folders, never a file to put back.
        if (leftover.original.empty() || leftover.original == "." || leftover.original == "..") {
            return std::nullopt;
        }
    }
    // The id is "<pid>-<n>-<random>", three runs of digits.
    int parts = 0;
    // The bound includes id.size() so that an empty id or a trailing dash gives an empty part and
    // is refused: in "41-2-" the third part starts at 5, the size.
    for (std::size_t at = 0; at <= id.size(); ++parts) {
        const std::size_t dash = std::min(id.find('-', at), id.size());
        const std::string_view part = id.substr(at, dash - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        // Only the process id is needed as a number; one too large for it is refused.
        if (parts == 0 &&
            std::from_chars(part.data(), part.data() + part.size(), leftover.writer).ec !=
                std::errc{}) {
            return std::nullopt;
        }
        at = dash + 1;
    }
    if (parts != 3 || leftover.writer == 0) {
        return std::nullopt;
    }
    leftover.first_temporary =
        std::string(kLeftoverHead) + std::string(id) + std::string(kTemporaryEnding);
    return leftover;
}

} // namespace quillmere::files
