#include "results/commands.h"

namespace quillmere {

std::expected<std::string, std::string> results_dir(const RootArgs&, const AppPaths&) {
    return std::unexpected("not available yet");
}

std::expected<SavedResult, std::string> save_result(const SaveResultArgs&, const AppPaths&) {
    return std::unexpected("not available yet");
}

std::expected<std::vector<ResultDay>, std::string> list_results(const RootArgs&,
                                                                const AppPaths&) {
    return std::unexpected("not available yet");
}

std::expected<ResultContent, std::string> read_result(const ReadResultArgs&, const AppPaths&) {
    return std::unexpected("not available yet");
}

} // namespace quillmere
