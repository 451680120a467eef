#include "results/search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

bool is_lower_letter(char c) {
    return c >= 'a' && c <= 'z';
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

// How often a byte comes in the Chinese and English prose of results, roughly, from 0 (never)
// up: lead bytes of Chinese characters most, then spaces, letters and continuation bytes (spread
// over 64 values), the lead bytes of punctuation; digits, capitals and ASCII marks least.
int frequency(unsigned char b) {
    if (b >= 0xE4 && b <= 0xE9) {
        return 200;
    }
    if (b == 0xE2 || b == 0xE3 || b == 0xEF) {
        return 90;
    }
    if (b >= 0xC0) {
        return 10;
    }
    if (b >= 0x80) {
        return 60;
    }
    if (b == ' ') {
        return 120;
    }
    if (b == '\n') {
        return 40;
    }
    if (is_lower_letter(static_cast<char>(b))) {
        return std::string_view("etaoinshr").find(static_cast<char>(b)) != std::string_view::npos
                   ? 100
                   : 70;
    }
    if (b >= 'A' && b <= 'Z') {
        return 30;
    }
    return b >= '0' && b <= '9' ? 25 : b >= 0x20 ? 20 : 1;
}

// Finds the query, ASCII letters folded when it has any. It looks for the two rarest bytes of
// the query at their distance from each other, 16 places at a time where the processor allows,
// and compares the rest only there, so no folded copy of a text is made.
class Finder {
public:
    explicit Finder(std::string_view query)
        : fold_(has_ascii_letter(query)), query_(fold_ ? folded(query) : std::string(query)),
          case_bits_(query_.size(), '\0') {
        for (std::size_t i = 0; i < query_.size(); ++i) {
            case_bits_[i] = case_bit(query_[i]);
        }
        const auto cost = [&](std::size_t i) {
            const auto b = static_cast<unsigned char>(query_[i]);
            // A folded letter stands for both of its cases.
            return frequency(b) + (case_bits_[i] != 0 ? frequency(b - 32) : 0);
        };
        for (std::size_t i = 1; i < query_.size(); ++i) {
            if (cost(i) < cost(first_)) {
                first_ = i;
            }
        }
        // Another byte of the same value tells less: it often comes beside the first.
        const auto second_cost = [&](std::size_t i) {
            return query_[i] == query_[first_] ? 2 * cost(i) : cost(i);
        };
        second_ = first_ == 0 ? std::min<std::size_t>(1, query_.size() - 1) : 0;
        for (std::size_t i = 0; i < query_.size(); ++i) {
            if (i != first_ && second_cost(i) < second_cost(second_)) {
                second_ = i;
            }
        }
        if (query_.size() < 2) {
            second_ = first_;
        }
    }

    std::size_t size() const { return query_.size(); }

    std::size_t find(std::string_view hay, std::size_t from) const {
        const std::size_t n = query_.size();
        if (n == 0 || hay.size() < n || from > hay.size() - n) {
            return n == 0 && from <= hay.size() ? from : std::string_view::npos;
        }
        const std::size_t last = hay.size() - n; // the last place a match may begin
        std::size_t at = from;
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(query_[first_]);
        const __m128i second = _mm_set1_epi8(query_[second_]);
        const __m128i first_case = _mm_set1_epi8(case_bits_[first_]);
        const __m128i second_case = _mm_set1_epi8(case_bits_[second_]);
        for (; at <= last && last - at >= 15; at += 16) {
            const auto* p = hay.data() + at;
            const __m128i a = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first_)), first_case);
            const __m128i b = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second_)), second_case);
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            while (mask != 0) {
                const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
                if (equal_at(hay, candidate)) {
                    return candidate;
                }
                mask &= mask - 1;
            }
        }
#endif
        for (; at <= last; ++at) {
            if (same(hay[at + first_], query_[first_]) &&
                same(hay[at + second_], query_[second_]) && equal_at(hay, at)) {
                return at;
            }
        }
        return std::string_view::npos;
    }

private:
    bool fold_;
    std::string query_;
    std::string case_bits_;  // case_bit of each byte of the query
    std::size_t first_ = 0;  // the rarest byte of the query
    std::size_t second_ = 0; // the next rarest, elsewhere in it

    // The bit that makes an ASCII capital small: set in a text's byte before it is compared
    // with a folded letter of the query, which is exact for letters.
    char case_bit(char query_byte) const {
        return fold_ && is_lower_letter(query_byte) ? 0x20 : 0;
    }

    bool same(char hay_byte, char query_byte) const {
        return static_cast<char>(hay_byte | case_bit(query_byte)) == query_byte;
    }

    bool equal_at(std::string_view hay, std::size_t at) const {
        const std::size_t n = query_.size();
        const char* p = hay.data() + at;
        if (!fold_) {
            return std::memcmp(p, query_.data(), n) == 0;
        }
        std::size_t i = 0;
#ifdef __SSE2__
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(case_bits_.data() + i)));
            const __m128i wanted =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(query_.data() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)) != 0xFFFF) {
                return false;
            }
        }
#endif
        for (; i < n; ++i) {
            if (static_cast<char>(p[i] | case_bits_[i]) != query_[i]) {
                return false;
            }
        }
        return true;
    }
};

class Matcher {
public:
    Matcher(std::string_view query, const SearchLimits& limits)
        : finder_(query), raw_test_(!needs_escape(query)), limits_(limits) {}

    // Quick test of a whole JSON document before it is parsed: false only when it cannot match.
    bool may_appear_in(std::string_view document) const {
        return !raw_test_ || finder_.find(document, 0) != std::string_view::npos;
    }

    const Finder& finder() const { return finder_; }
    const SearchLimits& limits() const { return limits_; }

    // The line shown for a match at `hit` of s: its line runs from `begin` (or from before s when
    // `begun_before`) to `end`, cut to the context around the match.
    SearchLine cut(std::string_view field, std::uint64_t line, std::string_view s,
                   std::size_t begin, bool begun_before, std::size_t end, std::size_t hit) const {
        const std::size_t hit_end = hit + finder_.size();
        const std::size_t from = back_chars(s, hit, begin, limits_.context_chars);
        const std::size_t to = forward_chars(s, hit_end, end, limits_.context_chars);
        std::string shown;
        if (from > begin || begun_before) {
            shown += kEllipsis;
        }
        const std::uint64_t start = utf16_length(shown) + utf16_length(s.substr(from, hit - from));
        shown += s.substr(from, to - from);
        if (to < end) {
            shown += kEllipsis;
        }
        return {std::string(field), line, std::move(shown), start,
                utf16_length(s.substr(hit, finder_.size()))};
    }

private:
    Finder finder_;
    bool raw_test_;
    SearchLimits limits_;
};

// Looks through one field's text handed over block by block, keeping only the bytes not yet
// looked at and the few before them that a match's context may need, so that its memory does
// not grow with the text. One line per matching line, at most `room` of them.
class FieldScan {
public:
    FieldScan(const Matcher& matcher, std::string_view field, std::string& buffer,
              std::vector<SearchLine>& out, std::size_t room)
        : matcher_(matcher), field_(field), buf_(buffer), out_(out), room_(room) {
        buf_.clear();
    }

    bool wants_more() const { return out_.size() < room_; }

    // What the block before left is dropped only now, so that the lines of a text's last block
    // are not counted past its last match.
    void feed(std::string_view block) {
        drop_seen();
        buf_.append(block);
        scan(false);
    }

    void finish() { scan(true); }

    // A whole text at hand, in the same blocks as a file.
    void feed_all(std::string_view s) {
        const std::size_t block = std::max<std::size_t>(matcher_.limits().block_bytes, 1);
        for (std::size_t at = 0; at < s.size() && wants_more(); at += block) {
            feed(s.substr(at, block));
        }
        if (wants_more()) {
            finish();
        }
    }

private:
    const Matcher& matcher_;
    std::string_view field_;
    std::string& buf_;
    std::vector<SearchLine>& out_;
    std::size_t room_;
    std::uint64_t base_ = 0;       // where buf_ begins in the text
    std::size_t counted_ = 0;      // in buf_: the lines before it are counted
    std::uint64_t line_ = 0;       // the line at counted_
    std::uint64_t line_begin_ = 0; // where that line begins in the text
    std::size_t scan_ = 0;         // in buf_: where the next match may begin
    bool skipping_ = false;        // looking for the end of a line that matched

    // Bytes enough to hold the context of a match on either side.
    std::size_t context_bytes() const { return 4 * matcher_.limits().context_chars + 4; }

    void count_lines_to(std::size_t to) {
        for (std::size_t at = counted_; at < to;) {
            const void* p = std::memchr(buf_.data() + at, '\n', to - at);
            if (p == nullptr) {
                break;
            }
            at = static_cast<std::size_t>(static_cast<const char*>(p) - buf_.data()) + 1;
            ++line_;
            line_begin_ = base_ + at;
        }
        counted_ = to;
    }

    void scan(bool at_end) {
        const Finder& finder = matcher_.finder();
        while (wants_more()) {
            if (skipping_) {
                const std::size_t nl = buf_.find('\n', scan_);
                if (nl == std::string::npos) {
                    scan_ = buf_.size();
                    return;
                }
                skipping_ = false;
                scan_ = nl + 1;
            }
            const std::size_t hit = finder.find(buf_, scan_);
            if (hit == std::string::npos) {
                // A match may still begin in the last bytes, completed by the next block.
                if (buf_.size() >= finder.size()) {
                    scan_ = std::max(scan_, buf_.size() - finder.size() + 1);
                }
                return;
            }
            const std::size_t hit_end = hit + finder.size();
            std::size_t end = buf_.find('\n', hit_end);
            if (end == std::string::npos) {
                if (!at_end && buf_.size() - hit_end < context_bytes()) {
                    scan_ = hit; // the context after it is still to come
                    return;
                }
                end = buf_.size();
                skipping_ = !at_end;
            }
            count_lines_to(hit);
            const bool begun_before = line_begin_ < base_;
            const std::size_t begin =
                begun_before ? 0 : static_cast<std::size_t>(line_begin_ - base_);
            out_.push_back(matcher_.cut(field_, line_, buf_, begin, begun_before, end, hit));
            scan_ = skipping_ ? hit_end : end + 1;
        }
    }

    // Keeps what the next match may still need: from the context before scan_ on, nothing of a
    // line being skipped.
    void drop_seen() {
        std::size_t keep = skipping_ ? scan_ : scan_ - std::min(scan_, context_bytes());
        while (keep < scan_ && text::is_continuation(buf_[keep])) {
            ++keep;
        }
        count_lines_to(std::max(counted_, keep));
        buf_.erase(0, keep);
        base_ += keep;
        counted_ -= keep;
        scan_ -= keep;
    }
};

// What each worker of a search reuses from result to result: its buffers, and the day folder
// of the result it read last, which its next result most often shares.
struct Scratch {
    std::vector<char> block;
    std::string kept;
    std::string meta;
    std::string day_name;
    std::expected<files::ResultDay, std::error_code> day = std::unexpected(std::error_code());
};

// The type of a folder's entry itself (a link is of its own type), from the listing when it
// tells, so that most entries cost no further call.
fs::file_type own_type(const fs::directory_entry& entry, std::error_code& ec) {
    if (entry.is_symlink(ec)) {
        return fs::file_type::symlink;
    }
    if (ec) {
        return fs::file_type::none;
    }
    return entry.is_regular_file(ec) ? fs::file_type::regular
           : entry.is_directory(ec)  ? fs::file_type::directory
                                     : fs::file_type::unknown;
}

// The names of a folder's entries of one type, links not followed (a link is of its own type);
// an entry or a folder that cannot be read adds nothing.
std::vector<std::pair<std::string, fs::path>>
entries_of_type(const fs::path& folder, fs::file_type type, std::error_code& ec) {
    std::vector<std::pair<std::string, fs::path>> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (own_type(*it, kind) == type && !kind) {
            found.emplace_back(files::path_to_utf8(it->path().filename()), it->path());
        }
    }
    return found;
}

// Reads the text through the checker alone.
bool text_is_utf8(const files::ResultDay& day, const Target& target, Scratch& scratch) {
    text::Utf8Checker checker;
    const std::error_code failed =
        day.read_blocks(target.name, files::ReadAs::text, scratch.block,
                        [&](std::string_view block) { return checker.feed(block); });
    return !failed && checker.finish();
}

ResultHits search_one(const files::ResultDay& day, const Target& target, const Matcher& matcher,
                      Scratch& scratch) {
    const SearchLimits& limits = matcher.limits();
    ResultHits hits{target.day, target.name, {}};
    // A text the store would refuse to read (not UTF-8) gives no hits, but only a result with
    // hits needs to know: once the text gives its first one, the blocks from there on are
    // checked as they are read, and the text is read again to be checked when blocks before it
    // were not (or when only its inputs give hits). A checked text is read whole, also after the
    // last line it may give.
    text::Utf8Checker checker;
    bool checked = true; // every block read so far went through the checker
    bool not_utf8 = false;
    FieldScan scan(matcher, "text", scratch.kept, hits.lines, limits.lines_per_result);
    const auto on_block = [&](std::string_view block) {
        if (scan.wants_more()) {
            scan.feed(block);
        }
        if (hits.lines.empty()) {
            checked = false;
        } else if (checked) {
            not_utf8 = !checker.feed(block);
            return !not_utf8;
        }
        return scan.wants_more();
    };
    const std::error_code failed =
        day.read_blocks(target.name, files::ReadAs::text, scratch.block, on_block);
    if (failed || not_utf8 || (checked && !checker.finish())) {
        hits.lines.clear();
        return hits;
    }
    if (scan.wants_more()) {
        scan.finish();
    }
    const auto checked_hits = [&] {
        if (!hits.lines.empty() && !checked && !text_is_utf8(day, target, scratch)) {
            hits.lines.clear();
        }
        return std::move(hits);
    };
    if (hits.lines.size() >= limits.lines_per_result) {
        return checked_hits();
    }
    // The document is looked through as it is before it is checked and parsed: most do not
    // hold the query at all.
    std::string& meta = scratch.meta;
    if (day.read_whole(target.meta, files::ReadAs::meta, meta) || !matcher.may_appear_in(meta) ||
        !text::is_valid_utf8(meta)) {
        return checked_hits();
    }
    const auto doc = nlohmann::json::parse(meta, nullptr, false);
    if (!doc.is_object() || !doc.contains("params") || !doc["params"].is_object()) {
        return checked_hits();
    }
    const auto& params = doc["params"];
    for (const char* input : kInputs) {
        if (const auto it = params.find(input); it != params.end() && it->is_string()) {
            FieldScan(matcher, input, scratch.kept, hits.lines, limits.lines_per_result)
                .feed_all(it->get_ref<const std::string&>());
        }
    }
    return checked_hits();
}

// Runs job(i, state) for every i below count on up to `threads` threads, the caller's among
// them, each with a state of its own; a job answering false stops the others' further jobs.
template <class State, class Job>
void run_parallel(std::size_t count, unsigned threads, const Job& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&] {
        State state;
        while (!stop.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            if (!job(i, state)) {
                stop.store(true);
            }
        }
    };
    const unsigned used =
        std::clamp(threads, 1u, static_cast<unsigned>(std::max<std::size_t>(count, 1)));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < used; ++t) {
        pool.emplace_back(work);
    }
    work();
}

// Days newest first, each day's ".txt" results latest first, as the listing orders them and
// as it sees them: no link to a day folder or to a text is followed, and no other folder (a
// hidden one, say) is looked into. The day folders are listed by several threads at once.
std::expected<std::vector<Target>, std::error_code> targets_in(const fs::path& folder,
                                                               unsigned threads) {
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
    std::vector<std::vector<Target>> days(day_dirs.size());
    run_parallel<std::monostate>(day_dirs.size(), threads, [&](std::size_t i, std::monostate&) {
        const auto& [day, dir] = day_dirs[i];
        std::error_code listing;
        for (auto& [name, path] : entries_of_type(dir, fs::file_type::regular, listing)) {
            if (name.ends_with(kTextEnding) && text::is_valid_utf8(name)) {
                std::string meta = meta_name(name);
                days[i].push_back({day, std::move(name), std::move(meta)});
            }
        }
        std::ranges::sort(days[i], std::greater<>(), &Target::name);
        return true;
    });
    std::vector<Target> targets;
    for (auto& listed : days) {
        std::ranges::move(listed, std::back_inserter(targets));
    }
    return targets;
}

} // namespace

std::expected<SearchCounts, std::error_code>
search_folder(const fs::path& folder, std::string_view query,
              const std::function<void(const ResultHits&)>& on_hits,
              const std::function<bool()>& cancelled, const SearchLimits& limits) {
    auto targets = targets_in(folder, limits.threads);
    if (!targets) {
        return std::unexpected(targets.error());
    }
    const Matcher matcher(query, limits);
    const std::size_t count = targets->size();

    // Workers take results in order; whoever finishes the next one due hands it on, so hits
    // come out in the listing's order and the limit of lines cuts at the same place every time.
    std::vector<std::optional<ResultHits>> done(count);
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
    run_parallel<Scratch>(count, limits.threads, [&](std::size_t i, Scratch& scratch) {
        if (cancelled() || full.load()) {
            return false;
        }
        if (scratch.block.empty()) {
            scratch.block.resize(std::max<std::size_t>(limits.block_bytes, 1));
        }
        const Target& target = (*targets)[i];
        if (scratch.day_name != target.day) {
            scratch.day_name = target.day;
            scratch.day = files::ResultDay::open(folder, target.day);
        }
        // A day folder that cannot be opened gives its results no hits.
        ResultHits hits = scratch.day ? search_one(*scratch.day, target, matcher, scratch)
                                      : ResultHits{target.day, target.name, {}};
        std::lock_guard lock(order);
        done[i] = std::move(hits);
        hand_on();
        return true;
    });
    counts.cancelled = cancelled();
    return counts;
}

} // namespace quillmere::results
