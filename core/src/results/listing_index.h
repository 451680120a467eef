#pragma once
// A small index per day of what the listing found in each result, kept in the application's
// local data so that an unchanged result is not read again. It is never trusted over the files:
// an entry serves only while the text and its document are the same files of the same size and
// times as when they were read, and a result written in the last seconds is not kept at all (a
// coarse file-system clock could hide a second write within the same tick).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "results/commands.h"

namespace quillmere::results {

// What a file is on disk: its size, modification and change times (in the platform's ticks) and
// its identity where the platform gives one.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint64_t id = 0;
    bool operator==(const FileStamp&) const = default;
};

class DayIndex {
public:
    // The index file of a day of a results folder, or nullopt without a local data folder.
    static std::optional<std::filesystem::path> file_for(const std::string& local_data,
                                                         const std::filesystem::path& results,
                                                         std::string_view day);

    // The index as saved; empty when missing, unreadable or of another form.
    static DayIndex load(const std::filesystem::path& file);

    bool contains(const std::string& name) const { return entries_.contains(name); }

    // The file described when read with these stamps (no document: meta nullopt).
    const ResultFile* find(const std::string& name, const FileStamp& text,
                           const std::optional<FileStamp>& meta) const;

    void put(const ResultFile& file, const FileStamp& text, const std::optional<FileStamp>& meta);

    // Whether this index says something else than the one loaded.
    bool same_as(const DayIndex& other) const;

    // Writes the index whole (to a file of its own, renamed over the old one); a failure only
    // leaves the next listing without it.
    void save(const std::filesystem::path& file) const;

private:
    struct Entry {
        ResultFile file;
        FileStamp text;
        std::optional<FileStamp> meta;
        bool operator==(const Entry&) const = default;
    };
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace quillmere::results
