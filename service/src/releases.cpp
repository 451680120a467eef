/*
 * Serves a release folder over HTTP. A request's path is checked segment by segment, then the file
 * is sent in one of two ways: the top-level manifest is read whole so its origin marker can be
 * replaced, and other files are streamed in pieces so that their size does not decide the memory
 * used.
 */
#include "releases.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "reply.h"

namespace quillmere::service {
namespace {

constexpr std::string_view origin_marker = "{{origin}}";
constexpr std::size_t read_piece = 64 * 1024;

// A relative path made of plain names only: no empty, "." or ".." segment, no backslash.
bool plain_relative(std::string_view rel) {
    // Backslash is a separator on Windows, and a NUL would cut the name short in system calls.
    if (rel.empty() || rel.find('\\') != std::string_view::npos ||
        rel.find('\0') != std::string_view::npos) {
        return false;
    }
    // `<=` matters for a trailing slash: after "a/" start equals the size 2, and the extra round
    // finds the empty last segment and refuses it.
    std::size_t start = 0;
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) {
            end = rel.size();
        }
        const std::string_view segment = rel.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string content_type(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".json") {
        return "application/json; charset=utf-8";
    }
    if (ext == ".sig" || ext == ".txt") {
        return "text/plain; charset=utf-8";
    }
    return "application/octet-stream";
}

// The search goes on behind the inserted text, so a `to` that contains `from` cannot loop. `from`
// must not be empty, since that matches everywhere.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

void serve_file(const std::filesystem::path& root, const httplib::Request& req,
                httplib::Response& res) {
    const std::string rel = req.matches[1];
    std::error_code ec;
    const std::filesystem::path path = root / rel;
    // The name is checked first, so a refused one is never looked up on disk.
    if (!plain_relative(rel) || !std::filesystem::is_regular_file(path, ec)) {
        reply_error(res, 404, "not_found", "没有这个发布文件：" + rel);
        return;
    }
    // The whole relative path is compared: "beta/latest.json" is streamed unchanged.
    if (rel == "latest.json") {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // Tests `in` and not `text`, because inserting an empty file sets the fail bit of `text`
        // although nothing went wrong.
        if (!in) {
            reply_error(res, 500, "read_failed", "读取发布文件失败：" + rel);
            return;
        }
        const std::string origin = "http://127.0.0.1:" + std::to_string(req.local_port);
        res.set_content(replace_all(text.str(), origin_marker, origin), content_type(path));
        return;
    }
    const auto size = std::filesystem::file_size(path, ec);
    // The provider runs after this function has returned, so the lambda shares ownership of the
    // stream.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*in) {
        reply_error(res, 500, "read_failed", "读取发布文件失败：" + rel);
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(size), content_type(path),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Sends at most 64 KiB a call and is called again for the rest:
                                 // 150000 bytes go out as 65536, 65536 and 18928.
                                 std::string buffer(std::min(length, read_piece), '\0');
                                 // A short read leaves the fail bit set, which would make seekg
                                 // fail.
                                 in->clear();
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buffer.data(),
                                          static_cast<std::streamsize>(buffer.size()));
                                 const auto got = static_cast<std::size_t>(in->gcount());
                                 // Reading nothing, as when the file has shrunk since its size was
                                 // taken, returns false and ends the transfer.
                                 return got > 0 && sink.write(buffer.data(), got);
                             });
}

} // namespace

void add_release_routes(httplib::Server& server, const std::string& dir) {
    const std::filesystem::path root(dir);
    server.Get(R"(/client/(.+))", [root](const httplib::Request& req, httplib::Response& res) {
        serve_file(root, req, res);
    });
}

} // namespace quillmere::service
