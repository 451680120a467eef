#include "results/search.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "results/paths.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kTextEnding = ".txt";
constexpr const char* kInputs[] = {"p1", "p2", "skel"};

struct Target {
    std::string day;
    std::string name;
    std::string meta;
};

bool has_ascii_letter(std::string_view s) {
    return std::ranges::any_of(
        s, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// A JSON text writes these escaped, so a query holding one cannot be looked for in the raw text.
bool needs_escape(std::string_view s) {
    return std::ranges::any_of(
        s, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

std::string folded(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), text::ascii_lower);
    return out;
}

// UTF-16 code units of well-formed UTF-8: one per sequence, two for the four-byte ones.
std::uint64_t utf16_length(std::string_view s) {
    std::uint64_t units = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (!text::is_continuation(c)) {
            units += b >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Moves back over at most `chars` characters, not before `floor`.
std::size_t back_chars(std::string_view s, std::size_t at, std::size_t floor, std::size_t chars) {
    while (at > floor && chars > 0) {
        --at;
        while (at > floor && text::is_continuation(s[at])) {
            --at;
        }
        --chars;
    }
    return at;
}

std::size_t forward_chars(std::string_view s, std::size_t at, std::size_t ceiling,
                          std::size_t chars) {
    while (at < ceiling && chars > 0) {
        ++at;
        while (at < ceiling && text::is_continuation(s[at])) {
            ++at;
        }
        --chars;
    }
    return at;
}

class Matcher {
public:
    Matcher(std::string_view query, const SearchLimits& limits)
        : fold_(has_ascii_letter(query)), raw_test_(!needs_escape(query)),
          query_(fold_ ? folded(query) : std::string(query)), limits_(limits) {}

    // Quick test of a whole JSON document before it is parsed: false only when it cannot match.
    bool may_appear_in(std::string_view document) const {
        return !raw_test_ || find(fold_ ? std::string_view(scratch(document)) : document, 0) !=
                                 std::string_view::npos;
    }

    // One line per matching line of the field, at most `room` of them.
    void lines(std::string_view field, std::string_view s, std::vector<SearchLine>& out,
               std::size_t room) const {
        const std::string copy = fold_ ? folded(s) : std::string();
        const std::string_view hay = fold_ ? std::string_view(copy) : s;
        std::size_t counted_to = 0;
        std::uint64_t line = 0;
        std::size_t at = 0;
        while (out.size() < room) {
            const std::size_t hit = find(hay, at);
            if (hit == std::string_view::npos) {
                return;
            }
            line +=
                static_cast<std::uint64_t>(std::count(s.begin() + static_cast<long>(counted_to),
                                                      s.begin() + static_cast<long>(hit), '\n'));
            counted_to = hit;
            const std::size_t nl_before =
                hit == 0 ? std::string_view::npos : s.rfind('\n', hit - 1);
            const std::size_t begin = nl_before == std::string_view::npos ? 0 : nl_before + 1;
            const std::size_t end_nl = s.find('\n', hit);
            const std::size_t end = end_nl == std::string_view::npos ? s.size() : end_nl;
            out.push_back(cut(field, line, s, begin, end, hit));
            at = end == s.size() ? s.size() : end + 1;
            if (at >= s.size()) {
                return;
            }
        }
    }

private:
    bool fold_;
    bool raw_test_;
    std::string query_;
    SearchLimits limits_;

    static std::string& scratch(std::string_view s) {
        thread_local std::string buffer;
        buffer.assign(s);
        std::ranges::transform(buffer, buffer.begin(), text::ascii_lower);
        return buffer;
    }

    std::size_t find(std::string_view hay, std::size_t from) const {
        return hay.find(query_, from);
    }

    SearchLine cut(std::string_view field, std::uint64_t line, std::string_view s,
                   std::size_t begin, std::size_t end, std::size_t hit) const {
        const std::size_t hit_end = hit + query_.size();
        const std::size_t from = back_chars(s, hit, begin, limits_.context_chars);
        const std::size_t to = forward_chars(s, hit_end, end, limits_.context_chars);
        std::string shown;
        if (from > begin) {
            shown += kEllipsis;
        }
        const std::uint64_t start = utf16_length(shown) + utf16_length(s.substr(from, hit - from));
        shown += s.substr(from, to - from);
        if (to < end) {
            shown += kEllipsis;
        }
        return {std::string(field), line, std::move(shown), start,
                utf16_length(s.substr(hit, query_.size()))};
    }
};

// The names of a folder's entries of one type, links not followed (a link is of its own type);
// an entry or a folder that cannot be read adds nothing.
std::vector<std::pair<std::string, fs::path>>
entries_of_type(const fs::path& folder, fs::file_type type, std::error_code& ec) {
    std::vector<std::pair<std::string, fs::path>> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == type && !kind) {
            found.emplace_back(files::path_to_utf8(it->path().filename()), it->path());
        }
    }
    return found;
}

// Days newest first, each day's ".txt" results latest first, as the listing orders them and
// as it sees them: no link to a day folder or to a text is followed.
std::expected<std::vector<Target>, std::error_code> targets_in(const fs::path& folder) {
    std::error_code ec;
    auto day_dirs = entries_of_type(folder, fs::file_type::directory, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) {
            return std::vector<Target>{};
        }
        return std::unexpected(ec);
    }
    std::erase_if(day_dirs, [](const auto& day) { return !is_day_name(day.first); });
    std::ranges::sort(day_dirs, std::greater<>());
    std::vector<Target> targets;
    for (const auto& [day, dir] : day_dirs) {
        std::error_code listing;
        std::vector<Target> listed;
        for (auto& [name, path] : entries_of_type(dir, fs::file_type::regular, listing)) {
            if (name.ends_with(kTextEnding) && text::is_valid_utf8(name)) {
                std::string meta = meta_name(name);
                listed.push_back({day, std::move(name), std::move(meta)});
            }
        }
        std::ranges::sort(listed, std::greater<>(), &Target::name);
        std::ranges::move(listed, std::back_inserter(targets));
    }
    return targets;
}

ResultHits search_one(const fs::path& folder, const Target& target, const Matcher& matcher,
                      const SearchLimits& limits) {
    ResultHits hits{target.day, target.name, {}};
    auto text = files::read_result_file(folder, target.day, target.name, files::ReadAs::text);
    if (!text) {
        return hits;
    }
    matcher.lines("text", *text, hits.lines, limits.lines_per_result);
    if (hits.lines.size() >= limits.lines_per_result) {
        return hits;
    }
    auto meta = files::read_result_file(folder, target.day, target.meta, files::ReadAs::meta);
    if (!meta || !matcher.may_appear_in(*meta)) {
        return hits;
    }
    const auto doc = nlohmann::json::parse(*meta, nullptr, false);
    if (!doc.is_object() || !doc.contains("params") || !doc["params"].is_object()) {
        return hits;
    }
    const auto& params = doc["params"];
    for (const char* input : kInputs) {
        if (const auto it = params.find(input); it != params.end() && it->is_string()) {
            matcher.lines(input, it->get_ref<const std::string&>(), hits.lines,
                          limits.lines_per_result);
        }
    }
    return hits;
}

} // namespace

std::expected<SearchCounts, std::error_code>
search_folder(const fs::path& folder, std::string_view query,
              const std::function<void(const ResultHits&)>& on_hits,
              const std::function<bool()>& cancelled, const SearchLimits& limits) {
    auto targets = targets_in(folder);
    if (!targets) {
        return std::unexpected(targets.error());
    }
    const Matcher matcher(query, limits);
    const std::size_t count = targets->size();

    // Workers take results in order; whoever finishes the next one due hands it on, so hits
    // come out in the listing's order and the limit of lines cuts at the same place every time.
    std::vector<std::optional<ResultHits>> done(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> full{false};
    std::mutex order;
    std::size_t due = 0;
    SearchCounts counts;

    const auto hand_on = [&] {
        while (due < count && done[due] && !cancelled()) {
            ResultHits& hits = *done[due];
            ++counts.scanned;
            if (!hits.lines.empty() && !full.load()) {
                const std::size_t room = limits.total_lines - counts.hits;
                if (hits.lines.size() >= room) {
                    counts.truncated = hits.lines.size() > room || due + 1 < count;
                    hits.lines.resize(room);
                    full.store(true);
                }
                counts.hits += hits.lines.size();
                ++counts.results;
                on_hits(hits);
            }
            done[due].reset();
            ++due;
        }
    };
    const auto work = [&] {
        for (;;) {
            if (cancelled() || full.load()) {
                return;
            }
            const std::size_t i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            ResultHits hits = search_one(folder, (*targets)[i], matcher, limits);
            std::lock_guard lock(order);
            done[i] = std::move(hits);
            hand_on();
        }
    };
    {
        const unsigned threads =
            std::clamp(limits.threads, 1u, static_cast<unsigned>(std::max<std::size_t>(count, 1)));
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    counts.cancelled = cancelled();
    return counts;
}

} // namespace quillmere::results
