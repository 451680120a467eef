/*
 * Checks a search request, claims its task id and runs the search, sending hits out while it goes
 * on. The query passes the length, blank and one-line checks and the results folder is resolved
 * before the id is registered in state.streams, so a refused query never takes up an id. Hits
 * leave as "search-hits" events, and the totals come back as the return value at the end.
 */
#include "files/files.h"
#include "results/commands.h"
#include "results/paths.h"
#include "results/search.h"
#include "text/unicode.h"

namespace quillmere {
namespace {

// What a refusal quotes of the query it was given.
constexpr std::size_t kQuotedChars = 40;

} // namespace

std::expected<SearchSummary, std::string> search_results(const SearchResultsArgs& args,
                                                         const AppPaths& paths, AppState& state,
                                                         EventSink& events) {
    // The length first, so that a query of megabytes is neither trimmed nor echoed whole.
    if (args.query.size() > kSearchQueryLimit) {
        return std::unexpected("搜索词太长（最多 " + std::to_string(kSearchQueryLimit) +
                               " 字节）：" + text::cut_code_points(args.query, kQuotedChars));
    }
    const std::string_view query = text::trim_white_space(args.query);
    if (query.empty()) {
        return std::unexpected(std::string("搜索词为空"));
    }
    // Line breaks at either end are already trimmed, so "abc\n" passes while "a\nb" is refused.
    if (query.find_first_of("\r\n") != std::string_view::npos) {
        return std::unexpected("搜索词只能是一行：" +
                               text::cut_code_points(args.query, kQuotedChars));
    }
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    // Held as a local until the function returns, because the cancel callback below reads its
    // handle by reference throughout the search.
    Registration registration(state.streams, args.id, TaskKind::search);
    if (!registration.accepted()) {
        return std::unexpected(std::string("搜索任务号已被另一个任务使用"));
    }
    const auto emit = [&](const results::ResultHits& hits) {
        nlohmann::ordered_json lines = nlohmann::ordered_json::array();
        for (const results::SearchLine& line : hits.lines) {
            lines.push_back({{"field", line.field},
                             {"line", line.line},
                             {"text", line.text},
                             {"start", line.start},
                             {"length", line.length}});
        }
        events.emit("search-hits",
                    {{"id", args.id}, {"day", hits.day}, {"name", hits.name}, {"lines", lines}});
    };
    // Cancelling is not an error: the counts come back with `cancelled` set, and the error branch
    // is left for a folder that cannot be listed.
    auto counts =
        results::search_folder(*root, query, emit, [&] { return registration.handle().aborted(); });
    if (!counts) {
        return std::unexpected("读目录失败（" + files::path_to_utf8(*root) + "）：" +
                               counts.error().message());
    }
    return SearchSummary{counts->hits, counts->results, counts->scanned, counts->truncated,
                         counts->cancelled};
}

} // namespace quillmere
