/*
 * Carries out the commands that locate, open, save, list and read results. Each one resolves the
 * results root from the setting and the platform folders, hands the file work to the files and
 * listing helpers, and turns a failure into a message for the user. Saving and reading check the
 * day and name before they build a path from them. No state is kept between calls, so the root is
 * worked out anew each time.
 */
#include "results/commands.h"

#include <array>

#include "files/files.h"
#include "platform/error_text.h"
#include "results/listing.h"
#include "results/paths.h"

namespace quillmere {
namespace fs = std::filesystem;
using results::path_failure;

std::expected<std::string, std::string> results_dir(const RootArgs& args, const AppPaths& paths) {
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    return files::path_to_utf8(*root);
}

std::expected<std::string, std::string> open_results_dir(const RootArgs& args,
                                                         const AppPaths& paths, Opener& opener) {
    auto folder = results::results_root(args.root, paths);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    const std::string shown = files::path_to_utf8(*folder);
    // The folder must exist before the opener gets it, so a first use with nothing saved still has
    // something to open. A failure here returns before anything is opened.
    if (auto ec = files::make_directories(*folder)) {
        return std::unexpected("建目录失败（" + shown + "）：" + platform::error_text(ec));
    }
    if (auto opened = opener.open(shown); !opened) {
        return std::unexpected("打开资源管理器失败：" + opened.error());
    }
    return shown;
}

std::expected<SavedResult, std::string> save_result(const SaveResultArgs& args,
                                                    const AppPaths& paths) {
    if (!results::is_day_name(args.day)) {
        return std::unexpected(results::bad_day_error(args.day));
    }
    // The cleaned name, not the one passed in, decides the file names, so a caller should take the
    // final paths from the SavedResult.
    auto name = results::clean_result_name(args.name);
    if (!name) {
        return std::unexpected(name.error());
    }
    const std::string stem(results::result_stem(*name));
    // What read_result would refuse is not saved: the writer keeps the text on screen instead of
    // a result that cannot be opened again.
    if (args.content.size() > files::kTextReadLimit) {
        return std::unexpected(
            std::string("文本大于 64 MiB，不能存为成果（成果只能读回 64 MiB 以内的文本）"));
    }
    if (args.meta_json.size() > files::kMetaReadLimit) {
        return std::unexpected(std::string("元数据大于 4 MiB，不能存为成果"));
    }
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    const fs::path dir = *root / files::path_from_utf8(args.day);
    // Text and metadata share one stem, which is how a reader finds the second file from the
    // first. Both go to save_files in a single call, and the order matters below, where index 0 is
    // the text and index 1 the metadata.
    const std::array<files::FileContent, 2> pair{
        files::FileContent{stem + ".txt", args.content},
        files::FileContent{results::meta_name(stem), args.meta_json}};
    if (auto failed = files::save_files(*root, args.day, pair)) {
        // The failure says whether a folder or a file was the trouble, and its own path is shown
        // rather than the day folder's.
        return std::unexpected(path_failure(failed->folder ? "建目录失败（" : "写入失败（",
                                            failed->path, failed->error));
    }
    const fs::path text_path = dir / files::path_from_utf8(pair[0].name);
    const fs::path meta_path = dir / files::path_from_utf8(pair[1].name);
    return SavedResult{files::path_to_utf8(dir), files::path_to_utf8(text_path),
                       files::path_to_utf8(meta_path)};
}

std::expected<std::vector<ResultDay>, std::string> list_results(const RootArgs& args,
                                                                const AppPaths& paths) {
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    auto days = results::scan_results(*root, paths.local_data);
    if (!days) {
        return std::unexpected(path_failure("读目录失败（", *root, days.error()));
    }
    // The move spares copying the whole list into the returned value.
    return std::move(*days);
}

std::expected<ResultContent, std::string> read_result(const ReadResultArgs& args,
                                                      const AppPaths& paths) {
    if (!results::is_day_name(args.day)) {
        return std::unexpected(results::bad_day_error(args.day));
    }
    // Unlike saving, reading does not clean the name: it is used exactly as given or refused.
    if (auto ok = results::check_result_name(args.name); !ok) {
        return std::unexpected(ok.error());
    }
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    // This path serves only the error message; the read itself takes the root, day and name
    // separately.
    const fs::path text_path =
        *root / files::path_from_utf8(args.day) / files::path_from_utf8(args.name);
    auto text = files::read_result_file(*root, args.day, args.name, files::ReadAs::text);
    if (!text) {
        return std::unexpected(path_failure("读取失败（", text_path, text.error()));
    }
    auto meta = files::read_result_file(*root, args.day, results::meta_name(args.name),
                                        files::ReadAs::meta);
    // Only the text is required. When the metadata cannot be read, for whatever reason, the result
    // still opens with an empty meta, so that failure is not reported.
    return ResultContent{std::move(*text), meta ? std::optional(std::move(*meta)) : std::nullopt};
}

} // namespace quillmere
