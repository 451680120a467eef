/*
 * Turns the JSON text of a command's arguments into typed values or into one error text.
 * read_arg_record comes first: it replaces lone surrogate escapes, which the JSON parser would
 * reject, and then parses. An ArgReader over the resulting record looks up one member per read
 * call, and the overload chosen by the output type decides what missing, null and mistyped values
 * mean. No fault is thrown to the caller; each comes back in the expected, and those of single
 * arguments get their wording from fault().
 */
#include "bridge/args.h"

#include <string>
#include <string_view>

#include "text/ascii.h"

namespace quillmere {
namespace {

// The code unit escaped at `at` as a backslash, "u" and four hex digits; -1 when there is no such
// escape there.
int escaped_unit(std::string_view text, std::size_t at) {
    // The length test comes first, so a position at or past the end simply gives -1. The pair test
    // in without_lone_surrogates relies on that when it looks six characters ahead.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = text::hex_digit_value(text[i]);
        if (digit < 0) {
            return -1;
        }
        // For the digits D83D the value grows 13, 216, 3459, 55357, which is 0xD83D.
        unit = unit * 16 + digit;
    }
    return unit;
}

// The -1 of escaped_unit lies outside this range and the low one, so "no escape here" needs no
// test of its own.
bool is_high_surrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The JSON text with every escaped surrogate that is not half of a pair turned into an escaped
// U+FFFD; the page's JSON.stringify writes a lone half that way. Nothing else changes.
std::string without_lone_surrogates(std::string_view text) {
    std::string out;
    // The result is exactly as long as the input, because a replacement has six characters like
    // the escape it replaces. Byte positions in a parse error therefore still fit the original
    // text.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const int unit = escaped_unit(text, i);
        // Both halves are copied together, so the low one is not met alone in the next round. D83D
        // followed by an escaped DE00 stays; D83D followed by a letter becomes FFFD. After two
        // high halves in a row, the second is tested afresh.
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
            out.append(text.substr(i, 12));
            i += 12;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            out += "\\uFFFD";
            i += 6;
        } else {
            // Any other escape, an escaped backslash included, is kept whole so that its second
            // character is not read as the start of another.
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    return out;
}

// How a JSON value is named when it is not of the expected type, e.g. "integer `5`".
std::string describe_json_type(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        // dump() brings its own double quotes and escapes, so no backticks are added here.
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "unknown value";
    }
}

} // namespace

std::expected<nlohmann::json, std::string> read_arg_record(std::string_view text,
                                                           std::string_view command) {
    try {
        // Any valid JSON passes, even an array or a number; ArgReader::member deals with a record
        // that is not an object. An empty text is a parse error.
        return nlohmann::json::parse(without_lone_surrogates(text));
    } catch (const nlohmann::json::parse_error& e) {
        return std::unexpected("invalid args for command `" + std::string(command) +
                               "`: the argument record is not JSON (at byte " +
                               std::to_string(e.byte) + ")");
    }
}

std::string ArgReader::missing(std::string_view name) const {
    return "command " + command_ + " missing required key " + std::string(name);
}

// The expected type carries its own article, as in "invalid type: integer `5`, expected a string".
std::string ArgReader::mistyped(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe_json_type(value) + ", expected " + std::string(expected);
}

// The record is held by reference and must outlive the reader; the command name is copied.
ArgReader::ArgReader(const nlohmann::json& record, std::string_view command)
    : record_(record), command_(command) {}

std::string ArgReader::fault(std::string_view name, std::string_view description) const {
    return "invalid args `" + std::string(name) + "` for command `" + command_ +
           "`: " + std::string(description);
}

// A record that is not an object counts as having no members, so required keys are reported
// missing and optional texts read as nullopt. A member holding JSON null is still found, which
// lets the overloads treat null and missing differently. The pointer leads into the record.
const nlohmann::json* ArgReader::member(std::string_view name) const {
    if (!record_.is_object()) {
        return nullptr;
    }
    auto it = record_.find(name);
    return it == record_.end() ? nullptr : &*it;
}

// Null is caught by the type test and reported as a wrong type, not as a missing key. On a fault
// the output is left untouched.
std::expected<void, std::string> ArgReader::read(std::string_view name, std::string& out) const {
    const auto* value = member(name);
    if (value == nullptr) {
        return std::unexpected(fault(name, missing(name)));
    }
    if (!value->is_string()) {
        return std::unexpected(fault(name, mistyped(*value, "a string")));
    }
    out = value->get<std::string>();
    return {};
}

std::expected<void, std::string> ArgReader::read(std::string_view name,
                                                 std::optional<std::string>& out) const {
    const auto* value = member(name);
    // Null and missing are both accepted before the type test; an empty string remains a value of
    // its own.
    if (value == nullptr || value->is_null()) {
        out.reset();
        return {};
    }
    if (!value->is_string()) {
        return std::unexpected(fault(name, mistyped(*value, "a string")));
    }
    out = value->get<std::string>();
    return {};
}

std::expected<void, std::string> ArgReader::read(std::string_view name,
                                                 std::map<std::string, std::string>& out) const {
    const auto* value = member(name);
    if (value == nullptr) {
        return std::unexpected(fault(name, missing(name)));
    }
    if (!value->is_object()) {
        return std::unexpected(fault(name, mistyped(*value, "a map")));
    }
    out.clear();
    for (const auto& [key, item] : value->items()) {
        if (!item.is_string()) {
            // The fault names the argument, not the key inside it. Entries read before it stay in
            // the output, so the map must not be used after a fault; decode_args discards the
            // whole struct.
            return std::unexpected(fault(name, mistyped(item, "a string")));
        }
        out.emplace(key, item.get<std::string>());
    }
    return {};
}

} // namespace quillmere
