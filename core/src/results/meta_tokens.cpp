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
// the listing reads one metadata document per result on every call, and only a few members of
// it matter. As a parsed document would, it keeps the last of a repeated member.
class MetadataScanner {
public:
    explicit MetadataScanner(std::string_view doc) : doc_(doc) {}

    // What the document says when the whole of it is valid; nothing otherwise.
    MetadataSummary run() {
        if (doc_.starts_with("\xEF\xBB\xBF")) {
            at_ = 3;
        }
        return scan() ? std::move(summary_) : MetadataSummary{};
    }

private:
    // The top-level members read, and the members read inside the objects among them.
    enum class Top { other, generation, params, rewrite, merged, self_test, own_title };
    enum class Inner { other, completion_tokens, finish, truncated, skel, kind };

    // What one value is, as far as the summary cares.
    struct Value {
        enum Type { scalar, integer, boolean, string, object, array } type = scalar;
        std::optional<std::uint64_t> integer_value = std::nullopt;
        bool boolean_value = false;
    };

    std::string_view doc_;
    std::size_t at_ = 0;
    std::string open_; // '{' or '[' for every open container
    MetadataSummary summary_;
    std::string string_;             // the last string value that was wanted
    std::optional<Top> top_key_;     // the member at depth 1 whose value comes next
    Top inside_ = Top::other;        // the top-level object the scan is in (depth 2 and deeper)
    std::optional<Inner> inner_key_; // the member at depth 2 whose value comes next

    static Top top_of(std::string_view key) {
        if (key == "generation")
            return Top::generation;
        if (key == "params")
            return Top::params;
        if (key == "rewrite")
            return Top::rewrite;
        if (key == "merged")
            return Top::merged;
        if (key == "self_test")
            return Top::self_test;
        if (key == "own_title")
            return Top::own_title;
        return Top::other;
    }

    static Inner inner_of(Top parent, std::string_view key) {
        switch (parent) {
        case Top::generation:
            return key == "completion_tokens" ? Inner::completion_tokens
                   : key == "finish"          ? Inner::finish
                   : key == "truncated"       ? Inner::truncated
                                              : Inner::other;
        case Top::params:
            return key == "skel" ? Inner::skel : Inner::other;
        case Top::rewrite:
            return key == "kind" ? Inner::kind : Inner::other;
        default:
            return Inner::other;
        }
    }

    // Whether the string value at this depth is kept.
    bool wants_string(std::size_t depth) const {
        if (depth == 1) {
            return top_key_ == Top::own_title;
        }
        return depth == 2 && inner_key_ &&
               (*inner_key_ == Inner::finish || *inner_key_ == Inner::skel ||
                *inner_key_ == Inner::kind);
    }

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
            found(depth, Value{object ? Value::object : Value::array});
            open_.push_back(object ? '{' : '[');
            opened = true;
            return true;
        }
        case '"': {
            const bool wanted = wants_string(depth);
            string_.clear();
            const bool head_only = depth == 2 && inner_key_ == Inner::skel;
            if (!string(wanted ? &string_ : nullptr, head_only)) {
                return false;
            }
            found(depth, Value{wanted ? Value::string : Value::scalar});
            return true;
        }
        case 't':
            return literal("true", depth, Value{Value::boolean, std::nullopt, true});
        case 'f':
            return literal("false", depth, Value{Value::boolean, std::nullopt, false});
        case 'n':
            return literal("null", depth, Value{});
        default:
            return number(depth);
        }
    }

    void pop() {
        open_.pop_back();
        if (open_.size() == 1) {
            inside_ = Top::other;
        }
    }

    // A value at depth ends what the key before it announced; a later member of the same name
    // replaces what an earlier one said.
    void found(std::size_t depth, const Value& v) {
        if (depth == 1 && top_key_) {
            const Top key = *top_key_;
            top_key_.reset();
            switch (key) {
            case Top::generation:
                summary_.tokens.reset();
                summary_.finish.reset();
                summary_.truncated.reset();
                break;
            case Top::params:
                summary_.skel.reset();
                break;
            case Top::rewrite:
                summary_.rewrite_kind.reset();
                break;
            case Top::merged:
                summary_.merged = v.type == Value::object;
                break;
            case Top::self_test:
                summary_.self_test = v.type == Value::object;
                break;
            case Top::own_title:
                summary_.own_title.reset();
                if (v.type == Value::string) {
                    summary_.own_title = string_;
                }
                break;
            case Top::other:
                break;
            }
            inside_ = v.type == Value::object ? key : Top::other;
        } else if (depth == 2 && inner_key_) {
            const Inner key = *inner_key_;
            inner_key_.reset();
            switch (key) {
            case Inner::completion_tokens:
                summary_.tokens = v.type == Value::integer ? v.integer_value : std::nullopt;
                break;
            case Inner::truncated:
                summary_.truncated =
                    v.type == Value::boolean ? std::optional(v.boolean_value) : std::nullopt;
                break;
            case Inner::finish:
            case Inner::skel:
            case Inner::kind: {
                std::optional<std::string>& slot = key == Inner::finish ? summary_.finish
                                                   : key == Inner::skel ? summary_.skel
                                                                        : summary_.rewrite_kind;
                slot = v.type == Value::string ? std::optional(string_) : std::nullopt;
                break;
            }
            case Inner::other:
                break;
            }
        }
    }

    bool member_key() {
        if (!more() || peek() != '"') {
            return false;
        }
        const std::size_t depth = open_.size();
        const bool wanted = depth == 1 || (depth == 2 && inside_ != Top::other);
        std::string key;
        if (!string(wanted ? &key : nullptr)) {
            return false;
        }
        if (depth == 1) {
            top_key_ = top_of(key);
        } else if (wanted) {
            inner_key_ = inner_of(inside_, key);
        }
        skip_white_space();
        if (!more() || peek() != ':') {
            return false;
        }
        ++at_;
        skip_white_space();
        return true;
    }

    bool literal(std::string_view word, std::size_t depth, const Value& v) {
        if (doc_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        found(depth, v);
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
        found(depth, Value{value ? Value::integer : Value::scalar, value});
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

    // A string whose opening quote is at at_; decoded into out when it is given, and with
    // head_only only up to the end of its first line that counts as a skeleton line.
    bool string(std::string* out, bool head_only = false) {
        ++at_;
        for (;;) {
            // Plain ASCII and the common three-byte characters in one run, without a call.
            const std::size_t run = at_;
            while (more()) {
                const auto b = static_cast<unsigned char>(peek());
                if (b < 0x80) {
                    if (b < 0x20 || b == '"' || b == '\\') {
                        break;
                    }
                    ++at_;
                } else if (text::is_plain_three_byte_lead(b) && doc_.size() - at_ >= 3 &&
                           text::is_continuation(doc_[at_ + 1]) &&
                           text::is_continuation(doc_[at_ + 2])) {
                    at_ += 3;
                } else {
                    break;
                }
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
                if (out != nullptr && head_only && out->ends_with('\n') &&
                    !first_skeleton_line(*out).empty()) {
                    out = nullptr; // the rest is validated but not kept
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

MetadataSummary scan_metadata(std::string_view document) {
    return MetadataScanner(document).run();
}

std::optional<std::uint64_t> completion_tokens(std::string_view document) {
    return scan_metadata(document).tokens;
}

} // namespace quillmere::results
