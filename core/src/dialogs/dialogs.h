#pragma once
// The seam to the operating system's file dialogs; the window shell provides the real ones.
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

struct FileType {
    std::string name;                  // "文本文件"
    std::vector<std::string> patterns; // "*.txt"
};

struct SaveDialogSpec {
    std::string title;
    std::string default_name;
    std::vector<FileType> types;
    std::string default_extension; // without the dot
    std::string start_folder = {}; // absolute; empty for the system's default place
};

struct OpenDialogSpec {
    std::string title;
    std::vector<FileType> types;
};

// Called from a worker thread; each call blocks that thread until the dialog closes.
// nullopt: cancelled, no file-system path, or no dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<std::string> pick_folder(const std::string& title) = 0;
    virtual std::optional<std::string> save_file(const SaveDialogSpec& spec) = 0;
    // An existing file to read; a shell without an open dialog answers as cancelled.
    virtual std::optional<std::string> open_file(const OpenDialogSpec&) { return std::nullopt; }
};

} // namespace quillmere
