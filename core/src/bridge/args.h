#pragma once
// Decoding of a command's argument record. Every fault is reported in the one form the page
// relies on: "invalid args `NAME` for command `COMMAND`: DESCRIPTION".
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere {

using Headers = std::map<std::string, std::string>;

class ArgReader {
public:
    ArgReader(const nlohmann::json& record, std::string_view command);

    // A required text; an empty string is valid, null is not.
    std::expected<std::string, std::string> text(std::string_view name) const;
    // A text that may be null or missing (both give nullopt).
    std::expected<std::optional<std::string>, std::string>
    text_or_null(std::string_view name) const;
    // A required object whose members are all strings.
    std::expected<Headers, std::string> headers(std::string_view name) const;

private:
    std::string fault(std::string_view name, std::string_view description) const;
    std::string missing(std::string_view name) const;
    static std::string mistyped(const nlohmann::json& value, std::string_view expected);
    const nlohmann::json* member(std::string_view name) const;

    const nlohmann::json& record_;
    std::string command_;
};

// How a JSON value is named when it is not of the expected type, e.g. "integer `5`".
std::string describe_json_type(const nlohmann::json& value);

} // namespace quillmere
