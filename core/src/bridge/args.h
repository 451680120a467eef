#pragma once
// Decoding of a command's argument record. Every fault is reported in the one form the page
// relies on: "invalid args `NAME` for command `COMMAND`: DESCRIPTION". A command's argument
// struct lists its members with fields(); decode_args reads them in that order.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillmere {

class ArgReader {
public:
    ArgReader(const nlohmann::json& record, std::string_view command);

    // A required text; an empty string is valid, null is not.
    std::expected<void, std::string> read(std::string_view name, std::string& out) const;
    // A text that may be null or missing (both give nullopt).
    std::expected<void, std::string> read(std::string_view name,
                                          std::optional<std::string>& out) const;
    // A required object whose members are all strings.
    std::expected<void, std::string> read(std::string_view name,
                                          std::map<std::string, std::string>& out) const;

private:
    std::string fault(std::string_view name, std::string_view description) const;
    std::string missing(std::string_view name) const;
    static std::string mistyped(const nlohmann::json& value, std::string_view expected);
    const nlohmann::json* member(std::string_view name) const;

    const nlohmann::json& record_;
    std::string command_;
};

// Decodes the record into Args member by member in the order of Args::fields().
template <class Args>
std::expected<Args, std::string> decode_args(const nlohmann::json& record,
                                             std::string_view command) {
    const ArgReader reader(record, command);
    Args args{};
    std::expected<void, std::string> outcome;
    std::apply(
        [&](const auto&... field) {
            // && stops at the first fault, so later members are not read.
            (void)((outcome = reader.read(field.first, args.*field.second)) && ...);
        },
        Args::fields());
    if (!outcome) {
        return std::unexpected(std::move(outcome).error());
    }
    return args;
}

// The argument record from its JSON text. A string holding half of a UTF-16 surrogate pair
// (a writer's pasted text can end in half an emoji) reads with U+FFFD in place of that half;
// a text that is not JSON at all fails with its own description, not as missing arguments.
std::expected<nlohmann::json, std::string> read_arg_record(std::string_view text,
                                                           std::string_view command);

} // namespace quillmere
