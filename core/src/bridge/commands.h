/*
 * Plain value structs that own their texts, so they do not depend on the JSON they were filled
 * from. They check nothing themselves, and std::optional marks the members that may be left out.
 */
#pragma once
// The decoded argument records of the backend commands, one struct per command.
#include <optional>
#include <string>

#include "bridge/args.h"

namespace quillmere {

struct HttpRequestArgs {
    std::string method;
    std::string url;
    Headers headers;
    // Optional, so that a request without a body differs from one with an empty body.
    std::optional<std::string> body;
    std::optional<std::string> proxy;
};

struct StreamSseArgs {
    std::string id;
    std::string url;
    Headers headers;
    std::string body;
    std::optional<std::string> proxy;
};

struct StreamCancelArgs {
    std::string id;
};

struct SaveTextArgs {
    std::string default_name;
    std::string content;
};

// All members have the same type, so reordering them would silently change any initialisation by
// position.
struct SaveResultArgs {
    std::string root;
    std::string day;
    std::string name;
    std::string content;
    std::string meta_json;
};

// results_dir, open_results_dir and list_results take only the root setting.
struct RootArgs {
    std::string root;
};

struct PickFolderArgs {
    std::string title;
};

struct ReadResultArgs {
    std::string root;
    std::string day;
    std::string name;
};

struct SearchResultsArgs {
    std::string root;
    std::string id;
    std::string query;
};

struct OpenExternalArgs {
    std::string url;
};

struct ProtectSecretArgs {
    std::string plain;
};

struct RecoverSecretArgs {
    std::string stored;
};

} // namespace quillmere
