#include "files/temporary_name.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <random>

namespace quillmere::files {
namespace {

constexpr std::string_view kTemporaryHead = ".quillmere-";
constexpr std::string_view kTemporaryEnding = ".tmp";

} // namespace

std::string temporary_name(unsigned long process_id) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(kTemporaryHead) + std::to_string(process_id) + "-" +
           std::to_string(++counter) + "-" + std::to_string(random() & 0xFFFFFFFFu) +
           std::string(kTemporaryEnding);
}

std::optional<unsigned long> temporary_writer(std::string_view name) {
    if (!name.starts_with(kTemporaryHead) || !name.ends_with(kTemporaryEnding)) {
        return std::nullopt;
    }
    name.remove_prefix(kTemporaryHead.size());
    name.remove_suffix(kTemporaryEnding.size());
    int parts = 0;
    unsigned long pid = 0;
    for (std::size_t at = 0; at <= name.size(); ++parts) {
        const std::size_t dash = std::min(name.find('-', at), name.size());
        const std::string_view part = name.substr(at, dash - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        if (parts == 0 &&
            std::from_chars(part.data(), part.data() + part.size(), pid).ec != std::errc{}) {
            return std::nullopt;
        }
        at = dash + 1;
    }
    return parts == 3 && pid > 0 ? std::optional(pid) : std::nullopt;
}

} // namespace quillmere::files
