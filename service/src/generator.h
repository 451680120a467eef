#pragma once
// The model of the local service: a character trigram model trained on the two previous
// chapters. It copies the skeleton's anchor and title lines and writes one line per slot, each
// line drawn from a random sequence seeded by the skeleton and the slot's number, so the same
// inputs always give the same chapter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmere::service {

class CharModel {
public:
    // Trains on the lines of the text; blank lines and the slot brackets 【】 are left out.
    explicit CharModel(std::string_view corpus);

    bool empty() const { return order1_.empty(); }

    // One line of text, never blank and without 【 or 】.
    std::string line(std::uint64_t seed) const;

private:
    struct Followers {
        std::vector<char32_t> chars;
        std::vector<std::uint32_t> counts;
        std::uint64_t total = 0;
        void add(char32_t cp);
        char32_t pick(std::uint64_t roll) const;
    };
    void train_line(std::string_view line);

    std::unordered_map<std::uint64_t, Followers> order2_;
    std::unordered_map<char32_t, Followers> order1_;
};

struct Chapter {
    std::string text;                  // the output as it is sent, lines joined with LF
    std::size_t completion_tokens = 0; // tokens of `text`
    std::size_t slots = 0;             // slot lines in the skeleton
    bool truncated = false;            // the budget ran out before the chapter's end
};

// Writes chapter N from the two previous chapters and its skeleton; the text is cut at the
// budget's last token when the whole chapter would need more.
Chapter write_chapter(std::string_view p1, std::string_view p2, std::string_view skeleton,
                      std::size_t budget);

// Cuts a text into deltas of at most `max_chars` characters each, never inside a character.
std::vector<std::string_view> split_deltas(std::string_view text, std::size_t max_chars);

} // namespace quillmere::service
