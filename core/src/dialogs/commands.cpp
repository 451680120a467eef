#include "dialogs/commands.h"

#include "files/files.h"
#include "platform/error_text.h"
#include "text/ascii.h"
#include "text/unicode.h"

namespace quillmere {
namespace {

constexpr std::string_view kDefaultFolderTitle = "选择成果文件夹";
constexpr std::string_view kDefaultSaveName = "续写.txt";
constexpr std::string_view kSaveTitle = "保存续写结果";

std::string or_default(const std::string& text, std::string_view fallback) {
    return text::is_blank(text) ? std::string(fallback) : text;
}

bool ends_with_txt(std::string_view name) {
    constexpr std::string_view kEnding = ".txt";
    return name.size() >= kEnding.size() &&
           text::ascii_iequal(name.substr(name.size() - kEnding.size()), kEnding);
}

// What the save dialog is given: only the name's last part, so that a name holding a path
// cannot pick the folder the text lands in, and with the ".txt" ending of the only file type.
std::string suggested_name(const std::string& given) {
    std::string_view name = given;
    if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) {
        name.remove_prefix(cut + 1);
    }
    if (text::is_blank(name) || name == "." || name == "..") {
        return std::string(kDefaultSaveName);
    }
    return ends_with_txt(name) ? std::string(name) : std::string(name) + ".txt";
}

} // namespace

std::expected<std::optional<std::string>, std::string> pick_folder(const PickFolderArgs& args,
                                                                   Dialogs& dialogs) {
    return dialogs.pick_folder(or_default(args.title, kDefaultFolderTitle));
}

std::expected<std::optional<std::string>, std::string> save_text(const SaveTextArgs& args,
                                                                 Dialogs& dialogs) {
    const std::string start(text::trim_white_space(args.start_folder.value_or("")));
    if (!start.empty() && !files::path_from_utf8(start).is_absolute()) {
        return std::unexpected("起始文件夹必须是绝对路径：" + start);
    }
    const SaveDialogSpec spec{or_default(args.title.value_or(""), kSaveTitle),
                              suggested_name(args.default_name),
                              {FileType{"文本文件", {"*.txt"}}},
                              "txt",
                              start};
    std::optional<std::string> chosen = dialogs.save_file(spec);
    if (!chosen) {
        return std::nullopt;
    }
    // The user chose this very file: it keeps its permissions and links, and stays whole when
    // the new text cannot be written.
    if (auto ec = files::write_file_replacing(files::path_from_utf8(*chosen), args.content)) {
        return std::unexpected("写入失败（" + *chosen + "）：" + platform::error_text(ec));
    }
    return chosen;
}

} // namespace quillmere
