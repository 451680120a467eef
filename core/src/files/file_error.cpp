/*
 * Gives the FileError values an error category of their own, so that they travel in
 * std::error_code beside the system's errors and bring their own message.
 */
#include "files/files.h"

namespace quillmere::files {
namespace {

class FileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quillmere.results"; }
    std::string message(int value) const override {
        switch (static_cast<FileError>(value)) {
        case FileError::not_a_regular_file:
            return "不是普通文件";
        case FileError::text_too_large:
            return "文本大于 64 MiB，不读取";
        case FileError::meta_too_large:
            return "元数据大于 4 MiB，不读取";
        }
        return "未知错误";
    }
};

} // namespace

const std::error_category& file_error_category() {
    // One instance serves the whole process, because error categories are compared by address.
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError e) {
    return {static_cast<int>(e), file_error_category()};
}

} // namespace quillmere::files
