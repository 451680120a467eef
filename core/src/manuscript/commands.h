#pragma once
// A writer's manuscript on disk: a folder of chapter files (".txt"), or one ".txt" holding the
// whole book. Opening reads every chapter file with its encoding and a fingerprint of its bytes;
// accepting a chapter replaces one file whole, in the encoding, byte-order mark and line ends the
// file had, after keeping its previous bytes as a version in the hidden folder
// ".quillmere-versions" beside the chapters; restoring a version is its undo.
// Splitting a book into chapters and ordering them is the page's.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dialogs/dialogs.h"

namespace quillmere {

inline constexpr std::string_view kVersionsFolder = ".quillmere-versions";

// `path` is the manuscript: a folder, or one ".txt" file.
struct OpenManuscriptArgs {
    std::string path;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"path", &OpenManuscriptArgs::path});
    }
};

// `name` is the chapter file's name in the folder (the file's own name for a one-file book);
// `fingerprint` is what opening answered for it, refused when the file no longer has it; null
// writes whatever is there now (the writer said so).
struct AcceptChapterArgs {
    std::string path;
    std::string name;
    std::string text;
    std::optional<std::string> fingerprint;
    static constexpr auto fields() {
        using A = AcceptChapterArgs;
        return std::make_tuple(std::pair{"path", &A::path}, std::pair{"name", &A::name},
                               std::pair{"text", &A::text},
                               std::pair{"fingerprint", &A::fingerprint});
    }
};

struct RestoreChapterArgs {
    std::string path;
    std::string name;
    std::string version; // as accept_chapter answered it
    std::optional<std::string> fingerprint;
    static constexpr auto fields() {
        using A = RestoreChapterArgs;
        return std::make_tuple(std::pair{"path", &A::path}, std::pair{"name", &A::name},
                               std::pair{"version", &A::version},
                               std::pair{"fingerprint", &A::fingerprint});
    }
};

struct PickTextFileArgs {
    std::string title;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"title", &PickTextFileArgs::title});
    }
};

// One chapter file: its decoded text (null when it cannot be decoded, with the reason in
// `error`), the encoding it was read in, and the fingerprint of its bytes.
struct ManuscriptFile {
    std::string name;
    std::optional<std::string> text = std::nullopt;
    std::optional<std::string> encoding = std::nullopt;
    std::string fingerprint;
    std::optional<std::string> error = std::nullopt;
};
inline void to_json(nlohmann::ordered_json& j, const ManuscriptFile& f) {
    const auto or_null = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
    };
    j = {{"name", f.name},
         {"text", or_null(f.text)},
         {"encoding", or_null(f.encoding)},
         {"fingerprint", f.fingerprint},
         {"error", or_null(f.error)}};
}

struct Manuscript {
    std::string path;                  // as the platform shows it
    std::string kind;                  // "folder" or "file"
    std::vector<ManuscriptFile> files; // by name; one for a one-file book
};
inline void to_json(nlohmann::ordered_json& j, const Manuscript& m) {
    j = {{"path", m.path}, {"kind", m.kind}, {"files", m.files}};
}

// What a write left: the version that holds the text it replaced, the file's new fingerprint, and
// the encoding the file is now in ("UTF-8", "UTF-16", "GB18030" or "Big5", as opening names it;
// "" for restored bytes that do not decode).
struct ChapterWrite {
    std::string version;
    std::string fingerprint;
    std::string encoding;
};
inline void to_json(nlohmann::ordered_json& j, const ChapterWrite& w) {
    j = {{"version", w.version}, {"fingerprint", w.fingerprint}, {"encoding", w.encoding}};
}

// The fingerprint of a file's bytes: their number and a 64-bit FNV-1a hash, "SIZE-HEX".
std::string fingerprint_of(std::string_view bytes);

std::expected<Manuscript, std::string> open_manuscript(const OpenManuscriptArgs& args);
std::expected<ChapterWrite, std::string> accept_chapter(const AcceptChapterArgs& args);
std::expected<ChapterWrite, std::string> restore_chapter(const RestoreChapterArgs& args);
// A file dialog for a one-file book; the path or null when cancelled.
std::expected<std::optional<std::string>, std::string> pick_text_file(const PickTextFileArgs& args,
                                                                      Dialogs& dialogs);

} // namespace quillmere
