#pragma once
// Downloading an update into a temporary file of a chosen folder, with progress and a size limit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/system_proxy.h"

namespace quillmere::update {

inline constexpr std::uint64_t kDownloadLimitBytes = 512ull * 1024 * 1024;

struct DownloadEvent {
    enum class Kind { started, progress, finished };
    Kind kind = Kind::started;
    std::optional<std::uint64_t> content_length; // started: when the server announced it
    std::size_t chunk_length = 0;                // progress: bytes of the piece just received
};
using ProgressListener = std::function<void(const DownloadEvent&)>;

// A file that is removed when its owner goes, unless it was kept (renamed away).
class TempFile {
public:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    // The file has been moved into place; nothing is left to remove.
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// A download in progress is the hidden file ".quillmere-update-<process id>-<random>" of the
// folder it goes to; the process id tells whether its writer is still alive.
inline constexpr std::string_view kDownloadHead = ".quillmere-update-";

// Removes the downloads of processes that are gone (killed mid-way, or before they could
// install) from the folder; anything else, and what cannot be removed, stays.
void remove_stale_downloads(const std::filesystem::path& folder);

// GETs the address into a new hidden file of `folder` under the client's HTTP rules (system proxy
// settings, fixed time-outs). Events arrive in order: started, progress per piece, finished. On
// any failure, including a body larger than `limit`, the file is gone when this returns.
std::expected<TempFile, std::string>
download_to_folder(const std::string& url, const std::filesystem::path& folder, std::uint64_t limit,
                   const ProgressListener& progress,
                   const SystemProxySource& system = process_proxy_source());

} // namespace quillmere::update
