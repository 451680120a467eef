#include "bridge/args.h"

#include <string>

namespace quillmere {

std::string describe_json_type(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "unknown value";
    }
}

std::string ArgReader::missing(std::string_view name) const {
    return "command " + command_ + " missing required key " + std::string(name);
}

std::string ArgReader::mistyped(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe_json_type(value) + ", expected " + std::string(expected);
}

ArgReader::ArgReader(const nlohmann::json& record, std::string_view command)
    : record_(record), command_(command) {}

std::string ArgReader::fault(std::string_view name, std::string_view description) const {
    return "invalid args `" + std::string(name) + "` for command `" + command_ +
           "`: " + std::string(description);
}

const nlohmann::json* ArgReader::member(std::string_view name) const {
    if (!record_.is_object()) {
        return nullptr;
    }
    auto it = record_.find(name);
    return it == record_.end() ? nullptr : &*it;
}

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
            return std::unexpected(fault(name, mistyped(item, "a string")));
        }
        out.emplace(key, item.get<std::string>());
    }
    return {};
}

} // namespace quillmere
