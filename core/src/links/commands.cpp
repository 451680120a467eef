#include "links/commands.h"

#include "links/allow_list.h"
#include "platform/error_text.h"
#include "quillmere/deployment.h"
#include "results/files.h"
#include "results/paths.h"
#include "text/unicode.h"

namespace quillmere {
namespace {

constexpr std::string_view kDefaultFolderTitle = "选择成果文件夹";
constexpr std::string_view kDefaultSaveName = "续写.txt";
constexpr std::string_view kSaveTitle = "保存续写结果";

std::string or_default(const std::string& text, std::string_view fallback) {
    return text::is_blank(text) ? std::string(fallback) : text;
}

} // namespace

std::expected<void, std::string> open_external(const OpenExternalArgs& args, Opener& opener) {
    const std::string_view domain = deployment::web_domain;
    if (!links::is_allowed_address(args.url, domain)) {
        return std::unexpected("只允许打开" + std::string(domain) + "的页面（收到" + args.url +
                               "）");
    }
    if (auto opened = opener.open(args.url); !opened) {
        return std::unexpected("打开浏览器失败：" + opened.error());
    }
    return {};
}

std::expected<std::string, std::string> open_results_dir(const RootArgs& args,
                                                         const AppPaths& paths, Opener& opener) {
    auto folder = results::results_root(args.root, paths);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    const std::string shown = results::path_to_utf8(*folder);
    if (auto ec = results::make_directories(*folder)) {
        return std::unexpected("建目录失败（" + shown + "）：" + platform::error_text(ec));
    }
    if (auto opened = opener.open(shown); !opened) {
        return std::unexpected("打开资源管理器失败：" + opened.error());
    }
    return shown;
}

std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs& args,
                                                                   Dialogs& dialogs) {
    return dialogs.pick_folder(or_default(args.title, kDefaultFolderTitle));
}

std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs& args,
                                                                 Dialogs& dialogs) {
    const SaveDialogSpec spec{std::string(kSaveTitle),
                              or_default(args.default_name, kDefaultSaveName),
                              {FileType{"文本文件", {"*.txt"}}},
                              "txt"};
    std::optional<std::string> chosen = dialogs.save_file(spec);
    if (!chosen) {
        return std::nullopt;
    }
    // Written in place: the user chose this very file, which keeps its permissions and links.
    if (auto ec = results::write_file_in_place(results::path_from_utf8(*chosen), args.content)) {
        return std::unexpected("写入失败（" + *chosen + "）：" + platform::error_text(ec));
    }
    return chosen;
}

} // namespace quillmere
