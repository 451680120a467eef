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
inline void to_json(nlohmann::ordered_json& j, const SavedResult& r) {
    j = {{"dir", r.dir}, {"text_path", r.text_path}, {"meta_path", r.meta_path}};
}

struct ResultDay {
    std::string day;
    nlohmann::json files;
};
inline void to_json(nlohmann::ordered_json& j, const ResultDay& r) {
    j = {{"day", r.day}, {"files", r.files}};
}

struct ResultContent {
    std::string text;
    nlohmann::json meta;
};
inline void to_json(nlohmann::ordered_json& j, const ResultContent& r) {
    j = {{"text", r.text}, {"meta", r.meta}};
}

std::expected<std::string, std::string> results_dir(const RootArgs& args, const AppPaths& paths);
std::expected<SavedResult, std::string> save_result(const SaveResultArgs& args,
                                                    const AppPaths& paths);
std::expected<std::vector<ResultDay>, std::string> list_results(const RootArgs& args,
                                                                const AppPaths& paths);
std::expected<ResultContent, std::string> read_result(const ReadResultArgs& args,
                                                      const AppPaths& paths);

} // namespace quillmere
