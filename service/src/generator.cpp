/*
 * Writes a chapter by filling the skeleton's slot lines with text modelled on the previous
 * chapters. CharModel learns which characters follow a pair of characters; write_chapter asks it
 * for one line per slot, keeps the other lines as they are and cuts the result to the token
 * budget. split_deltas then divides a text into pieces for streaming. Random choices come from
 * seeds derived from the skeleton, so equal inputs give equal chapters.
 */
#include "generator.h"

#include "skeleton.h"
#include "tokenizer.h"
#include "utf8.h"

namespace quillmere::service {
namespace {

// Both marks lie below the space character, and train_line drops such characters from the text, so
// a mark is never mistaken for a learned character.
constexpr char32_t line_start = U'\u0002';
constexpr char32_t line_end = U'\u0003';
constexpr std::size_t min_line_chars = 8;
constexpr std::size_t soft_line_chars = 60;
constexpr std::size_t max_line_chars = 90;
constexpr std::size_t max_steps = 400;
constexpr std::string_view default_indent = "\u3000\u3000";
constexpr std::string_view filler = "\u2026\u2026"; // ……

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    return h;
}

std::uint64_t pair_key(char32_t a, char32_t b) {
    return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint64_t>(b);
}

bool ends_sentence(char32_t cp) {
    return cp == U'\u3002' || cp == U'\uFF01' || cp == U'\uFF1F' || cp == U'\u2026' ||
           cp == U'\u201D' || cp == U'.' || cp == U'!' || cp == U'?';
}

template <typename Fn> void for_each_line(std::string_view text, Fn fn) {
    std::size_t start = 0;
    // With <=, a text that is empty or ends in a newline yields a last empty line: "a\n" gives "a"
    // and "". train_line ignores empty lines.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void CharModel::Followers::add(char32_t cp) {
    ++total;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == cp) {
            ++counts[i];
            return;
        }
    }
    chars.push_back(cp);
    counts.push_back(1);
}

char32_t CharModel::Followers::pick(std::uint64_t roll) const {
    // Picks by weight: with counts 3 for x and 1 for y, a roll of 7 leaves 7 % 4 = 3, which passes
    // x's 3 and lands on y. total must not be 0; train_line ensures this by adding a character to
    // each entry it creates.
    std::uint64_t left = roll % total;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (left < counts[i]) {
            return chars[i];
        }
        left -= counts[i];
    }
    return chars.back();
}

CharModel::CharModel(std::string_view corpus) {
    for_each_line(corpus, [this](std::string_view line) { train_line(trim(line)); });
}

void CharModel::train_line(std::string_view line) {
    std::u32string chars;
    for (std::size_t pos = 0; pos < line.size();) {
        const Decoded d = decode_at(line, pos);
        pos += d.len;
        if (d.cp != U'\u3010' && d.cp != U'\u3011' && d.cp >= U' ') {
            chars.push_back(d.cp);
        }
    }
    if (chars.empty()) {
        return;
    }
    char32_t a = line_start;
    char32_t b = line_start;
    chars.push_back(line_end);
    // The line "ab" teaches that a follows two start marks, b follows start and a, and the end
    // mark follows a and b. order1_ learns the same from the last character alone.
    for (const char32_t c : chars) {
        order2_[pair_key(a, b)].add(c);
        order1_[b].add(c);
        a = b;
        b = c;
    }
}

std::string CharModel::line(std::uint64_t seed) const {
    std::uint64_t state = seed;
    std::u32string out;
    char32_t a = line_start;
    char32_t b = line_start;
    // A line ends at a learned line end once it has 8 characters, at a sentence end from 60 on, or
    // at 90 at the latest. The step limit bounds the loop where restarts add no characters.
    for (std::size_t step = 0; step < max_steps && out.size() < max_line_chars; ++step) {
        char32_t next = line_end;
        if (const auto two = order2_.find(pair_key(a, b)); two != order2_.end()) {
            next = two->second.pick(splitmix(state));
        } else if (const auto one = order1_.find(b); one != order1_.end()) {
            next = one->second.pick(splitmix(state));
        }
        if (next == line_end) {
            if (out.size() >= min_line_chars) {
                break;
            }
            // Too short for a paragraph: go on with another sentence from the line start.
            a = b = line_start;
            continue;
        }
        out.push_back(next);
        a = b;
        b = next;
        if (out.size() >= soft_line_chars && ends_sentence(next)) {
            break;
        }
    }
    std::string text;
    for (const char32_t cp : out) {
        append_utf8(text, cp);
    }
    const std::string_view trimmed = trim(text);
    return trimmed.empty() ? std::string(filler) : std::string(trimmed);
}

Chapter write_chapter(std::string_view p1, std::string_view p2, std::string_view skeleton,
                      std::size_t budget) {
    const std::vector<SkeletonLine> lines = read_skeleton(skeleton);
    std::string corpus = std::string(p1) + "\n" + std::string(p2);
    CharModel model(corpus);
    if (model.empty()) {
        // No prose to learn from in the previous chapters: learn from the skeleton's own lines.
        model = CharModel(skeleton);
    }
    const std::uint64_t base = fnv1a(skeleton);

    Chapter chapter;
    std::string full;
    for (const SkeletonLine& line : lines) {
        if (!full.empty()) {
            full += '\n';
        }
        if (line.kind != LineKind::slot) {
            full += line.text;
            continue;
        }
        // slots serves as the index of the current slot until it is raised below, so each slot
        // gets its own seed. Mixing it once keeps neighbouring slots from starting with nearly
        // equal states.
        std::uint64_t seed = base + chapter.slots;
        seed = splitmix(seed);
        const std::string_view indent = leading_indent(line.text);
        full += indent.empty() ? default_indent : indent;
        full += model.empty() ? std::string(filler) : model.line(seed);
        ++chapter.slots;
    }

    const std::vector<std::size_t> ends = token_ends(full);
    if (ends.size() > budget) {
        // Cuts at the end of the last token that fits: ends of 3, 6 and 9 with a budget of 2 keep
        // 6 bytes. A budget of 0 is handled apart, as there is no such token.
        full.resize(budget == 0 ? 0 : ends[budget - 1]);
        chapter.truncated = true;
        chapter.completion_tokens = budget;
    } else {
        chapter.completion_tokens = ends.size();
    }
    chapter.text = std::move(full);
    return chapter;
}

// Splits by characters, not bytes, so ten characters with max_chars 4 give pieces of 4, 4 and 2.
// The pieces are views, so the text must outlive them. max_chars must be above 0, or the loop
// would never advance.
std::vector<std::string_view> split_deltas(std::string_view text, std::size_t max_chars) {
    std::vector<std::string_view> deltas;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        for (std::size_t n = 0; n < max_chars && end < text.size(); ++n) {
            end += decode_at(text, end).len;
        }
        deltas.push_back(text.substr(start, end - start));
        start = end;
    }
    return deltas;
}

} // namespace quillmere::service
