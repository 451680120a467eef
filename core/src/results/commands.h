#pragma once
// Results store commands: where results live, saving, listing and reading them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/app_state.h"
#include "platform/seams.h"

namespace quillmere {

// Each argument struct lists its record's members in the order they are decoded, so that the
// first fault in that order is the one reported.
struct SaveResultArgs {
    std::string root;
    std::string day;
    std::string name;
    std::string content;
    std::string meta_json;
    static constexpr auto fields() {
        using A = SaveResultArgs;
        return std::make_tuple(std::pair{"root", &A::root}, std::pair{"day", &A::day},
                               std::pair{"name", &A::name}, std::pair{"content", &A::content},
                               std::pair{"metaJson", &A::meta_json});
    }
};

// results_dir, open_results_dir and list_results take only the root setting.
struct RootArgs {
    std::string root;
    static constexpr auto fields() { return std::make_tuple(std::pair{"root", &RootArgs::root}); }
};

struct ReadResultArgs {
    std::string root;
    std::string day;
    std::string name;
    static constexpr auto fields() {
        using A = ReadResultArgs;
        return std::make_tuple(std::pair{"root", &A::root}, std::pair{"day", &A::day},
                               std::pair{"name", &A::name});
    }
};

// `id` names the search beside the running streams, so that stream_cancel can stop it.
struct SearchResultsArgs {
    std::string root;
    std::string id;
    std::string query;
    static constexpr auto fields() {
        using A = SearchResultsArgs;
        return std::make_tuple(std::pair{"root", &A::root}, std::pair{"id", &A::id},
                               std::pair{"query", &A::query});
    }
};

struct SavedResult {
    std::string dir;
    std::string text_path;
    std::string meta_path;
};
inline void to_json(nlohmann::ordered_json& j, const SavedResult& r) {
    j = {{"dir", r.dir}, {"text_path", r.text_path}, {"meta_path", r.meta_path}};
}

// Members after `tokens` come from the text's first line that counts and from the metadata
// document; each is null when it cannot be told.
struct ResultFile {
    std::string name;                     // ends in ".txt"
    std::uint64_t chars = 0;              // Unicode scalar values; 0 when unreadable or not UTF-8
    bool has_meta = false;                // stem ".meta.json" beside it is a file
    std::optional<std::uint64_t> tokens;  // generation.completion_tokens of that document
    std::optional<std::string> title;     // the chapter title, from the text or else params.skel
    std::optional<std::string> finish;    // generation.finish
    std::optional<bool> truncated;        // generation.truncated
    std::optional<std::string> kind;      // "merged", "gap", "continue" or "self_test"
    std::optional<std::string> own_title; // the writer's own title
    bool operator==(const ResultFile&) const = default;
};
template <class T> nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}
inline void to_json(nlohmann::ordered_json& j, const ResultFile& f) {
    j = {{"name", f.name},
         {"chars", f.chars},
         {"has_meta", f.has_meta},
         {"tokens", or_null(f.tokens)},
         {"title", or_null(f.title)},
         {"finish", or_null(f.finish)},
         {"truncated", or_null(f.truncated)},
         {"kind", or_null(f.kind)},
         {"own_title", or_null(f.own_title)}};
}

struct ResultDay {
    std::string day;
    std::vector<ResultFile> files; // never empty
};
inline void to_json(nlohmann::ordered_json& j, const ResultDay& d) {
    j = {{"day", d.day}, {"files", d.files}};
}

struct ResultContent {
    std::string text;
    std::optional<std::string> meta; // the document's raw text
};
inline void to_json(nlohmann::ordered_json& j, const ResultContent& c) {
    j = {{"text", c.text},
         {"meta", c.meta ? nlohmann::ordered_json(*c.meta) : nlohmann::ordered_json()}};
}

// What a search found; its hits went out as "search-hits" events while it ran.
struct SearchSummary {
    std::uint64_t hits = 0;
    std::uint64_t results = 0;
    std::uint64_t scanned = 0;
    bool truncated = false;
    bool cancelled = false;
};
inline void to_json(nlohmann::ordered_json& j, const SearchSummary& s) {
    j = {{"hits", s.hits},
         {"results", s.results},
         {"scanned", s.scanned},
         {"truncated", s.truncated},
         {"cancelled", s.cancelled}};
}

std::expected<std::string, std::string> results_dir(const RootArgs& args, const AppPaths& paths);
// Creates the results folder when needed and opens it; answers the folder shown.
std::expected<std::string, std::string> open_results_dir(const RootArgs& args,
                                                         const AppPaths& paths, Opener& opener);
std::expected<SavedResult, std::string> save_result(const SaveResultArgs& args,
                                                    const AppPaths& paths);
std::expected<std::vector<ResultDay>, std::string> list_results(const RootArgs& args,
                                                                const AppPaths& paths);
std::expected<ResultContent, std::string> read_result(const ReadResultArgs& args,
                                                      const AppPaths& paths);
// The longest query a search takes, in bytes: a line of a chapter fits many times over.
inline constexpr std::size_t kSearchQueryLimit = 1000;

// Searches every result's text and recorded inputs. The search is registered under its id
// beside the streams, so that stream_cancel with that id stops it. A refusal quotes at most the
// first 40 characters of the query.
std::expected<SearchSummary, std::string> search_results(const SearchResultsArgs& args,
                                                         const AppPaths& paths, AppState& state,
                                                         EventSink& events);

} // namespace quillmere
