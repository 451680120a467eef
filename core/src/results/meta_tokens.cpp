#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "results/listing.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quillmere::results {
namespace {

// A strict JSON reader (RFC 8259, with a leading byte-order mark ignored) that builds nothing:
// the listing reads one metadata document per result on every call, and only one number of it
// matters. It keeps the last "generation" member of the top-level object and, inside that, the
// last "completion_tokens", as a parsed document would.
class TokensScanner {
public:
    explicit TokensScanner(std::string_view doc) : doc_(doc) {}

    // The tokens when the whole document is valid; nullopt otherwise.
    std::optional<std::uint64_t> run() {
        if (doc_.starts_with("\xEF\xBB\xBF")) {
            at_ = 3;
        }
        return scan() ? tokens_ : std::nullopt;
    }

private:
    std::string_view doc_;
    std::size_t at_ = 0;
    std::string open_; // '{' or '[' for every open container
    std::optional<std::uint64_t> tokens_;
    bool at_generation_ = false; // the next value at depth 1 is "generation"
    bool in_generation_ = false; // inside the object of "generation"
    bool at_tokens_ = false;     // the next value at depth 2 is its "completion_tokens"

    bool more() const { return at_ < doc_.size(); }
    char peek() const { return doc_[at_]; }

    void skip_white_space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++at_;
        }
    }

    bool scan() {
        skip_white_space();
        for (;;) {
            bool opened = false;
            if (!value(opened)) {
                return false;
            }
            skip_white_space();
            if (opened) {
                const char close = open_.back() == '{' ? '}' : ']';
                if (more() && peek() == close) {
                    ++at_;
                    pop();
                } else {
                    if (open_.back() == '{' && !member_key()) {
                        return false;
                    }
                    continue;
                }
            }
            // A value is complete: go on in the container around it, closing finished ones.
            for (;;) {
                skip_white_space();
                if (open_.empty()) {
                    return !more();
                }
                if (!more()) {
                    return false;
                }
                const bool object = open_.back() == '{';
                if (peek() == ',') {
                    ++at_;
                    skip_white_space();
                    if (object && !member_key()) {
                        return false;
                    }
                    break;
                }
                if (peek() != (object ? '}' : ']')) {
                    return false;
                }
                ++at_;
                pop();
            }
        }
    }

    // One value: a scalar whole, or the opening of a container (opened is then set).
    bool value(bool& opened) {
        if (!more()) {
            return false;
        }
        const std::size_t depth = open_.size();
        switch (peek()) {
        case '{':
        case '[': {
            const bool object = peek() == '{';
            ++at_;
            const bool opens_generation = object && depth == 1 && at_generation_;
            found(depth, std::nullopt);
            open_.push_back(object ? '{' : '[');
            in_generation_ = in_generation_ || opens_generation;
            opened = true;
            return true;
        }
        case '"':
            if (!string(nullptr)) {
                return false;
            }
            found(depth, std::nullopt);
            return true;
        case 't':
            return literal("true", depth);
        case 'f':
            return literal("false", depth);
        case 'n':
            return literal("null", depth);
        default:
            return number(depth);
        }
    }

    void pop() {
        open_.pop_back();
        if (open_.size() == 1) {
            in_generation_ = false;
        }
    }

    // A value at depth ends what the key before it announced.
    void found(std::size_t depth, std::optional<std::uint64_t> integer) {
        if (depth == 1 && at_generation_) {
            tokens_.reset(); // a new "generation" replaces an earlier one
            at_generation_ = false;
        } else if (depth == 2 && in_generation_ && at_tokens_) {
            tokens_ = integer;
            at_tokens_ = false;
        }
    }

    bool member_key() {
        if (!more() || peek() != '"') {
            return false;
        }
        const std::size_t depth = open_.size();
        const bool wanted = depth == 1 || (depth == 2 && in_generation_);
        std::string key;
        if (!string(wanted ? &key : nullptr)) {
            return false;
        }
        if (depth == 1) {
            at_generation_ = key == "generation";
        } else if (wanted) {
            at_tokens_ = key == "completion_tokens";
        }
        skip_white_space();
        if (!more() || peek() != ':') {
            return false;
        }
        ++at_;
        skip_white_space();
        return true;
    }

    bool literal(std::string_view word, std::size_t depth) {
        if (doc_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        found(depth, std::nullopt);
        return true;
    }

    bool digits() {
        const std::size_t start = at_;
        while (more() && peek() >= '0' && peek() <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    bool number(std::size_t depth) {
        const std::size_t start = at_;
        const bool negative = more() && peek() == '-';
        if (negative) {
            ++at_;
        }
        const std::size_t int_start = at_;
        if (!more() || peek() < '0' || peek() > '9') {
            return false;
        }
        if (peek() == '0') {
            ++at_;
        } else {
            digits();
        }
        const std::string_view int_part = doc_.substr(int_start, at_ - int_start);
        bool integral = true;
        if (more() && peek() == '.') {
            ++at_;
            integral = false;
            if (!digits()) {
                return false;
            }
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            integral = false;
            if (more() && (peek() == '+' || peek() == '-')) {
                ++at_;
            }
            if (!digits()) {
                return false;
            }
        }
        std::optional<std::uint64_t> value;
        if (integral && (!negative || int_part == "0")) {
            value = to_unsigned(int_part);
        }
        const bool fits_integer = integral && (negative || value.has_value());
        if (!fits_integer && overflows_double(doc_.substr(start, at_ - start))) {
            return false; // not a finite number, which a parsed document cannot hold
        }
        found(depth, value);
        return true;
    }

    // Whether a number of valid JSON form is too large for a double (a negative integer that
    // does not fit 64 bits is read as a double too). Tiny numbers underflow to zero and are fine.
    static bool overflows_double(std::string_view number) {
        double ignored = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), ignored);
        return result.ec == std::errc::result_out_of_range && decimal_exponent(number) > 0;
    }

    // The power of ten of the number's first significant digit (saturating); 0 for zero.
    static std::int64_t decimal_exponent(std::string_view number) {
        constexpr std::int64_t kCap = std::int64_t{1} << 40;
        std::size_t i = number.starts_with('-') ? 1 : 0;
        std::int64_t position = 0; // power of ten of the digit at i
        const std::size_t int_end = number.find_first_not_of("0123456789", i);
        const std::size_t int_len =
            (int_end == std::string_view::npos ? number.size() : int_end) - i;
        std::optional<std::int64_t> first;
        for (std::size_t k = 0; k < int_len && !first; ++k) {
            if (number[i + k] != '0') {
                first = static_cast<std::int64_t>(int_len - k - 1);
            }
        }
        i += int_len;
        if (i < number.size() && number[i] == '.') {
            ++i;
            for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
                --position;
                if (!first && number[i] != '0') {
                    first = position;
                }
            }
        }
        if (!first) {
            return 0;
        }
        std::int64_t exponent = 0;
        if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
            ++i;
            const bool minus = number[i] == '-';
            if (number[i] == '-' || number[i] == '+') {
                ++i;
            }
            for (; i < number.size(); ++i) {
                exponent = std::min(kCap, exponent * 10 + (number[i] - '0'));
            }
            exponent = minus ? -exponent : exponent;
        }
        return *first + exponent;
    }

    // nullopt when the integer does not fit: it is then a floating-point number.
    static std::optional<std::uint64_t> to_unsigned(std::string_view digits) {
        std::uint64_t value = 0;
        for (const char c : digits) {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
        }
        return value;
    }

    // Four hex digits after "\u"; at_ is on the "u".
    bool hex4(char32_t& unit) {
        if (doc_.size() - at_ < 5) {
            return false;
        }
        unit = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            const int h = text::hex_digit_value(doc_[at_ + i]);
            if (h < 0) {
                return false;
            }
            unit = unit * 16 + static_cast<char32_t>(h);
        }
        at_ += 5;
        return true;
    }

    bool escape(std::string* out) {
        if (!more()) {
            return false;
        }
        const char c = peek();
        if (c == 'u') {
            char32_t unit = 0;
            if (!hex4(unit)) {
                return false;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false; // a low surrogate without its high one
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low = 0;
                if (doc_.substr(at_, 2) != "\\u") {
                    return false;
                }
                ++at_;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out != nullptr) {
                text::append_utf8(*out, unit);
            }
            return true;
        }
        constexpr std::string_view kEscapes = "\"\\/bfnrt";
        constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
        const std::size_t which = kEscapes.find(c);
        if (which == std::string_view::npos) {
            return false;
        }
        if (out != nullptr) {
            *out += kMeaning[which];
        }
        ++at_;
        return true;
    }

    // A string whose opening quote is at at_; decoded into out when it is given.
    bool string(std::string* out) {
        ++at_;
        for (;;) {
            const std::size_t run = at_;
            while (more()) {
                const auto b = static_cast<unsigned char>(peek());
                if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') {
                    break;
                }
                ++at_;
            }
            if (out != nullptr) {
                out->append(doc_.substr(run, at_ - run));
            }
            if (!more()) {
                return false;
            }
            const auto b = static_cast<unsigned char>(peek());
            if (b == '"') {
                ++at_;
                return true;
            }
            if (b == '\\') {
                ++at_;
                if (!escape(out)) {
                    return false;
                }
                continue;
            }
            if (b < 0x20) {
                return false;
            }
            const std::size_t length = text::utf8_sequence_length(doc_, at_);
            if (length == 0) {
                return false;
            }
            if (out != nullptr) {
                out->append(doc_.substr(at_, length));
            }
            at_ += length;
        }
    }
};

} // namespace

std::optional<std::uint64_t> completion_tokens(std::string_view document) {
    return TokensScanner(document).run();
}

} // namespace quillmere::results
