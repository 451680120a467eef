/*
 * Streams an update over HTTP into a newly created, randomly named file, reporting each step to a
 * listener. Leftovers of dead processes are swept first, then the file name is claimed, and the
 * body is checked and written piece by piece. A TempFile owns the path throughout, so an early
 * return removes the partial file, while success hands ownership to the caller. The process id in
 * the name links the download to the sweep.
 */
#include "update/download.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include "files/files.h"
#include "files/group_save.h"
#include "net/http_client.h"

namespace quillmere::update {
namespace {

// Creates the file only when no file has its name. libstdc++ 12 opens no wide path (Windows's)
// with std::ios::noreplace, so the name is taken through the C library, which can.
bool create_new_file(const std::filesystem::path& file) {
#ifdef _WIN32
    std::FILE* created = _wfopen(file.c_str(), L"wbx");
#else
    std::FILE* created = std::fopen(file.c_str(), "wbx");
#endif
    return created != nullptr && std::fclose(created) == 0;
}

// Only a collision guard: the file is created only under a free name, so a taken one fails
// cleanly.
std::string random_suffix() {
    std::random_device random;
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kHex[random() % 16];
    }
    return out;
}

// Whole mebibytes are shown as such, other sizes in bytes: 536870912 gives "512 MiB", 1000 gives
// "1000 字节".
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " 字节";
}

// The writer's process id of a download's name; nullopt for any other name.
std::optional<unsigned long> download_writer(std::string_view name) {
    if (!name.starts_with(kDownloadHead)) {
        return std::nullopt;
    }
    name.remove_prefix(kDownloadHead.size());
    const std::size_t dash = name.find('-');
    // The id must have one to ten characters and the suffix exactly 16. For "4242-" and 16 more
    // characters, dash is 4 and the size 21, so 21 - 4 - 1 = 16 passes.
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() - dash - 1 != 16) {
        return std::nullopt;
    }
    unsigned long id = 0;
    for (const char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        id = id * 10 + static_cast<unsigned long>(c - '0');
    }
    return id;
}

} // namespace

void remove_stale_downloads(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // The error_code forms do not throw; a folder that cannot be opened or read further just ends
    // the sweep.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto writer = download_writer(files::path_to_utf8(it->path().filename()));
        std::error_code status_error;
        // This process's own downloads are spared, as one may still be in use. symlink_status does
        // not follow links, so a link with a matching name stays.
        if (writer && *writer != files::this_process() && files::process_is_gone(*writer) &&
            it->symlink_status(status_error).type() == std::filesystem::file_type::regular) {
            std::error_code ignored; // one that cannot be removed stays until the next start
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

TempFile::~TempFile() {
    // The path is empty after release() or after being moved from, and then there is nothing to
    // remove.
    if (!path_.empty()) {
        std::error_code ignored; // already gone is as good as removed
        std::filesystem::remove(path_, ignored);
    }
}

std::expected<TempFile, std::string>
download_to_folder(const std::string& url, const std::filesystem::path& folder, std::uint64_t limit,
                   const ProgressListener& progress, const SystemProxySource& system) {
    const std::string failed = "下载更新失败：";
    // The address and the client are settled before the folder is touched, so a failure in either
    // leaves no file.
    if (auto valid = validate_target_url(url); !valid) {
        return std::unexpected(failed + valid.error());
    }
    auto client = build_http_client(kStreamTimeoutSeconds, std::nullopt, system);
    if (!client) {
        return std::unexpected(failed + client.error());
    }
    remove_stale_downloads(folder);
    TempFile temp(folder / (std::string(kDownloadHead) + std::to_string(files::this_process()) +
                            "-" + random_suffix()));
    // Declared after temp so that it is destroyed first: the stream is closed before the file is
    // removed, which Windows needs.
    std::ofstream out;
    // Creation claims the name exclusively; the stream then reopens the still empty file by its
    // path.
    if (create_new_file(temp.path())) {
        out.open(temp.path(), std::ios::binary);
    } else {
        // A file already under that name is not this download's to remove.
        temp.release();
    }
    if (!out.is_open()) {
        return std::unexpected(failed + "无法创建临时文件（" + files::path_to_utf8(temp.path()) +
                               "）");
    }

    Transfer transfer(std::move(*client));
    if (auto prepared = transfer.prepare({"GET", url, {}, std::nullopt}); !prepared) {
        return std::unexpected(failed + prepared.error());
    }
    std::uint64_t received = 0;
    bool started = false;
    std::string refusal;
    // Runs once, at the first accepted piece, when the response headers are in. The length stays
    // -1 when the server gave none, which never exceeds the limit below.
    const auto start = [&] {
        curl_off_t length = -1;
        curl_easy_getinfo(transfer.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        started = true;
        progress({DownloadEvent::Kind::started,
                  length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt, 0});
        return length;
    };
    transfer.listen_to_body([&](std::string_view bytes) {
        // Checked before anything is reported or written, so an error page's body neither reaches
        // the file nor raises a started event.
        if (transfer.status() < 200 || transfer.status() > 299) {
            refusal = "服务器回答 HTTP " + std::to_string(transfer.status());
            return false;
        }
        if (!started && start() > static_cast<curl_off_t>(limit)) {
            refusal = "更新文件超过 " + size_text(limit);
            return false;
        }
        // Counts what really arrives, since the announced length may be absent. The piece that
        // would cross the limit is not written; exactly limit bytes still pass.
        received += bytes.size();
        if (received > limit) {
            refusal = "更新文件超过 " + size_text(limit);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            refusal = "写入临时文件失败（" + files::path_to_utf8(temp.path()) + "）";
            return false;
        }
        progress({DownloadEvent::Kind::progress, std::nullopt, bytes.size()});
        return true;
    });
    const CURLcode rc = curl_easy_perform(transfer.handle());
    // The listener's own reason comes before curl's result, which would only tell that the
    // transfer was stopped.
    if (!refusal.empty()) {
        return std::unexpected(failed + refusal);
    }
    if (rc != CURLE_OK) {
        return std::unexpected(failed + transfer.describe(rc));
    }
    // A response without a body never reaches the listener, so its status is tested here.
    if (transfer.status() < 200 || transfer.status() > 299) {
        return std::unexpected(failed + "服务器回答 HTTP " + std::to_string(transfer.status()));
    }
    // Closing flushes the buffered rest, so a full disk may show only now.
    out.close();
    if (!out) {
        return std::unexpected(failed + "写入临时文件失败（" + files::path_to_utf8(temp.path()) +
                               "）");
    }
    // An empty body brought no piece; the listener still gets started before finished.
    if (!started) {
        start();
    }
    progress({DownloadEvent::Kind::finished, std::nullopt, 0});
    // The move empties the local path, so its destructor leaves the file to the caller.
    return temp;
}

} // namespace quillmere::update
