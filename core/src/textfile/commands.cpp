/*
 * Brings a file's bytes in from a path or from base64, holds them to kOpenedTextLimit and passes
 * them to `decoded`, which builds the answer. open_text_file only asks for the path and leaves the
 * rest to read_text_file. Both sources check the size twice: once on an estimate before the main
 * work, and again on the bytes really obtained. Failures come back as finished messages for the
 * user, built by `refusal`.
 */
#include "textfile/commands.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "files/files.h"
#include "platform/error_text.h"
#include "textfile/decode.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOpenTitle = "打开文本文件";

std::string refusal(const std::string& name, std::string_view reason) {
    return "无法读入 " + name + "：" + std::string(reason);
}

std::string too_large(const std::string& name, std::uintmax_t size) {
    // Whole tenths of a megabyte, rounded down: 35,000,000 bytes give 333, shown as 33.3 MB.
    const auto tenths = static_cast<unsigned long long>(size * 10 / (1024 * 1024));
    return refusal(name, "文件太大（" + std::to_string(tenths / 10) + "." +
                             std::to_string(tenths % 10) + " MB），最多读入 " +
                             std::to_string(kOpenedTextLimit >> 20) + " MB");
}

std::expected<OpenedText, std::string> decoded(std::string_view bytes, std::string name) {
    auto text = textfile::decode_text(bytes);
    if (!text) {
        return std::unexpected(refusal(name, text.error()));
    }
    return OpenedText{std::move(text->text), std::move(text->encoding), std::move(name)};
}

} // namespace

void to_json(nlohmann::ordered_json& j, const OpenedText& opened) {
    j = nlohmann::ordered_json{
        {"text", opened.text}, {"encoding", opened.encoding}, {"name", opened.name}};
}

std::expected<OpenedText, std::string> read_text_file(const std::string& path) {
    const fs::path file = files::path_from_utf8(path);
    std::string name = files::path_to_utf8(file.filename());
    // The overloads with an error code turn file system failures into refusals instead of
    // exceptions.
    std::error_code ec;
    // Followed when a link: the writer chose this name. A device or a pipe is never opened.
    const fs::file_status status = fs::status(file, ec);
    if (ec) {
        return std::unexpected(refusal(name, platform::error_text(ec)));
    }
    if (!fs::is_regular_file(status)) {
        return std::unexpected(refusal(name, "这不是普通文件"));
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        return std::unexpected(refusal(name, platform::error_text(ec)));
    }
    if (size > kOpenedTextLimit) {
        return std::unexpected(too_large(name, size));
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::unexpected(
            refusal(name, platform::error_text(std::error_code(errno, std::generic_category()))));
    }
    // Read to the end, so that a file grown since its size was taken is caught at the limit.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        // The buffer is one byte larger than the file was, so a file of unchanged size leaves it
        // unfilled and the loop ends after one pass.
        in.read(bytes.data() + used, static_cast<std::streamsize>(bytes.size() - used));
        used += static_cast<std::size_t>(in.gcount());
        // Only bad() is an error here; a read that meets the end of the file also sets the fail
        // state, which is expected.
        if (in.bad()) {
            return std::unexpected(
                refusal(name, platform::error_text(std::make_error_code(std::errc::io_error))));
        }
        if (used < bytes.size()) {
            break;
        }
        if (used > kOpenedTextLimit) {
            return std::unexpected(too_large(name, used));
        }
        // Doubles up to one byte above the limit. Filling that last byte proves the file too
        // large, so no more than that is ever read.
        bytes.resize(std::min(bytes.size() * 2, kOpenedTextLimit + 1));
    }
    bytes.resize(used);
    return decoded(bytes, std::move(name));
}

std::expected<std::optional<OpenedText>, std::string> open_text_file(const OpenTextFileArgs&,
                                                                     Dialogs& dialogs) {
    const std::optional<std::string> chosen = dialogs.open_file(
        {std::string(kOpenTitle), {FileType{"文本文件", {"*.txt"}}, FileType{"所有文件", {"*"}}}});
    if (!chosen) {
        // Cancelling is a success without a value; the error side is kept for files that could not
        // be read.
        return std::nullopt;
    }
    return read_text_file(*chosen);
}

std::expected<OpenedText, std::string> read_dropped_file(const ReadDroppedFileArgs& args) {
    // Only the last component is kept if the given name contains folders.
    std::string name = files::path_to_utf8(files::path_from_utf8(args.name).filename());
    // Four base64 characters hold at most three bytes, and padding can make this estimate up to
    // two too high: "QUI=" gives 3 but decodes to 2. The check below allows for those two, and the
    // exact length is tested after decoding.
    const std::size_t most = args.bytes.size() / 4 * 3;
    if (most > kOpenedTextLimit + 2) {
        return std::unexpected(too_large(name, most));
    }
    std::string bytes(most, '\0');
    std::size_t length = 0;
    // No characters are given to be ignored and no end pointer is passed, so line breaks or
    // anything behind the base64 make the decoding fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                          args.bytes.data(), args.bytes.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::unexpected(refusal(name, "拖入的文件内容已损坏（不是 base64）"));
    }
    // Cuts off the bytes that the estimate counted for padding, so they do not reach the decoder
    // as nulls.
    bytes.resize(length);
    if (bytes.size() > kOpenedTextLimit) {
        return std::unexpected(too_large(name, bytes.size()));
    }
    return decoded(bytes, std::move(name));
}

} // namespace quillmere
