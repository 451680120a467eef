#pragma once
// Results store commands: where results live, saving, listing and reading them.
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/commands.h"
#include "bridge/context.h"

namespace quillmere {

struct SavedResult {
    std::string dir;
    std::string text_path;
    std::string meta_path;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SavedResult, dir, text_path, meta_path)

struct ResultDay {
    std::string day;
    nlohmann::json files;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ResultDay, day, files)

struct ResultContent {
    std::string text;
    nlohmann::json meta;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ResultContent, text, meta)

std::expected<std::string, std::string> results_dir(const RootArgs& args, const AppPaths& paths);
std::expected<SavedResult, std::string> save_result(const SaveResultArgs& args,
                                                    const AppPaths& paths);
std::expected<std::vector<ResultDay>, std::string> list_results(const RootArgs& args,
                                                                const AppPaths& paths);
std::expected<ResultContent, std::string> read_result(const ReadResultArgs& args,
                                                      const AppPaths& paths);

} // namespace quillmere
