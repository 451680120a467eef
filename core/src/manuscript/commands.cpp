/*
 * Reads a manuscript, either one ".txt" file or a folder of them, and replaces or restores its
 * chapters. A chapter that can be read comes with a fingerprint of its bytes; accept_chapter and
 * restore_chapter take one back and refuse to write when the file no longer matches it. Both then
 * go through replace_chapter, which keeps the old bytes as a numbered version before it writes the
 * new ones. Nothing is held in memory between calls: the files are the only state.
 */
#include "manuscript/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "files/files.h"
#include "platform/error_text.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "textfile/decode.h"
#include "textfile/encode.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultPickTitle = "选择书稿文件";

std::string shown(const fs::path& path) {
    return files::path_to_utf8(path);
}

// The phrase must end with the opening "（" that is closed here after the path.
std::string failure(std::string_view phrase, const fs::path& path, const std::error_code& ec) {
    return std::string(phrase) + shown(path) + "）：" + platform::error_text(ec);
}

// A chapter file: a visible name ending in ".txt" in any letter case.
bool is_chapter_name(std::string_view name) {
    constexpr std::string_view kEnding = ".txt";
    // The size test comes before the subtraction, which would wrap for a shorter name and make
    // substr throw.
    return !name.starts_with('.') && name.size() > kEnding.size() &&
           text::ascii_iequal(name.substr(name.size() - kEnding.size()), kEnding);
}

// The file's bytes within the limit of a result's text; a missing file is
// no_such_file_or_directory.
std::expected<std::string, std::error_code> read_all(const fs::path& file) {
    std::error_code ec;
    // Asking for the size first refuses a huge file unread, and gives a missing file its own
    // error, which current_bytes and restore_chapter tell apart from the rest.
    const auto size = fs::file_size(file, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    if (size > files::kTextReadLimit) {
        return std::unexpected(files::make_error_code(files::FileError::text_too_large));
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The stream does not say why it failed to open, so this code stands for every cause.
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

bool is_missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory;
}

std::expected<fs::path, std::string> manuscript_path(const std::string& given) {
    if (text::is_blank(given)) {
        return std::unexpected(std::string("书稿路径为空"));
    }
    fs::path path = files::path_from_utf8(given);
    // A relative path would depend on the working directory of the process.
    if (!path.is_absolute()) {
        return std::unexpected("书稿路径必须是绝对路径：" + given);
    }
    return path;
}

// The folder that holds the chapter and the chapter's file.
struct Chapter {
    fs::path folder;
    std::string name;
    fs::path file() const { return folder / files::path_from_utf8(name); }
};

std::expected<Chapter, std::string> chapter_of(const std::string& path_text,
                                               const std::string& name) {
    auto path = manuscript_path(path_text);
    if (!path) {
        return std::unexpected(path.error());
    }
    // The name is joined to the folder below, so a separator or ".." could lead out of it.
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos ||
        !is_chapter_name(name)) {
        return std::unexpected("不是书稿的章节文件：" + name);
    }
    std::error_code ec;
    // The chapter itself need not exist in the folder: accepting a text for a new name creates the
    // file.
    if (fs::is_directory(*path, ec)) {
        return Chapter{*path, name};
    }
    // A path that is no folder, even a missing one, stands for the chapter file itself, so the
    // name must repeat its last part: "/b/1.txt" goes with "1.txt" alone.
    if (shown(path->filename()) != name) {
        return std::unexpected("不是书稿的章节文件：" + name);
    }
    return Chapter{path->parent_path(), name};
}

// Replaces the folder's file whole: written aside in full, then renamed over it.
std::optional<std::string> write_whole(const fs::path& folder, const std::string& name,
                                       std::string_view bytes) {
    const std::array<files::FileContent, 1> file{files::FileContent{name, bytes}};
    // save_files takes the parent and the folder's name apart: "/b/book" goes in as "/b" and
    // "book".
    if (auto failed = files::save_files(folder.parent_path(), shown(folder.filename()), file)) {
        return failure(failed->folder ? "建目录失败（" : "写入失败（", failed->path, failed->error);
    }
    return std::nullopt;
}

// Each chapter has its own folder of versions, named like its file, so the numbers of two chapters
// never mix.
fs::path versions_of(const Chapter& chapter) {
    return chapter.folder / files::path_from_utf8(kVersionsFolder) /
           files::path_from_utf8(chapter.name);
}

// The number of a version's name "N.txt"; nullopt for any other name.
std::optional<std::uint64_t> version_number(std::string_view name) {
    constexpr std::string_view kEnding = ".txt";
    if (!name.ends_with(kEnding)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, name.size() - kEnding.size());
    std::uint64_t number = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first byte that is no digit, so "12a.txt" would pass as 12 without
    // the test of the end pointer. A number too large for 64 bits is refused through ec.
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// "1.txt", "2.txt", …: the next number after the highest kept.
std::string next_version(const fs::path& folder) {
    std::uint64_t highest = 0;
    std::error_code ec;
    // A folder that does not exist yet sets ec and skips the loop, which makes the first version
    // "1.txt".
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Numbers are compared, not names: after "9.txt" and "10.txt" comes "11.txt". Gaps are not
        // filled, and other names count as 0.
        highest = std::max(highest, version_number(shown(it->path().filename())).value_or(0));
    }
    return std::to_string(highest + 1) + ".txt";
}

// What the chapter's file holds now, nullopt when there is no file, unless it no longer has the
// expected fingerprint.
std::expected<std::optional<std::string>, std::string>
current_bytes(const Chapter& chapter, const std::optional<std::string>& expected) {
    auto current = read_all(chapter.file());
    if (!current && !is_missing(current.error())) {
        return std::unexpected(failure("读取失败（", chapter.file(), current.error()));
    }
    // A missing file has the empty fingerprint, so a caller that expects "" insists that there is
    // still no file. An empty file differs: its fingerprint begins with "0-".
    const std::string now = current ? fingerprint_of(*current) : "";
    // Without an expected fingerprint the chapter is replaced whatever it holds.
    if (expected && *expected != now) {
        return std::unexpected("书稿在打开后已改动，未写入：" + chapter.name);
    }
    if (!current) {
        return std::nullopt;
    }
    return std::move(*current);
}

// Keeps what the chapter held (when it had a file) as its next version and writes bytes, which
// are in `encoding`, in its place.
std::expected<ChapterWrite, std::string> replace_chapter(const Chapter& chapter,
                                                         const std::optional<std::string>& current,
                                                         std::string_view bytes,
                                                         std::string encoding) {
    ChapterWrite written;
    if (current) {
        const fs::path versions = versions_of(chapter);
        written.version = next_version(versions);
        // The version must be on disk before the chapter is touched: if this fails, the chapter
        // still has its old content, and if the later write fails, there is merely one version
        // more.
        if (auto failed = write_whole(versions, written.version, *current)) {
            return std::unexpected(*failed);
        }
    }
    if (auto failed = write_whole(chapter.folder, chapter.name, bytes)) {
        return std::unexpected(*failed);
    }
    // Taken from the new bytes, so that the caller can pass it as the expected fingerprint of its
    // next write.
    written.fingerprint = fingerprint_of(bytes);
    written.encoding = std::move(encoding);
    return written;
}

struct EncodedText {
    std::string bytes;
    std::string encoding; // as the writer is told, like a file's encoding when opened
};

// A text in the form the chapter's current bytes have, so that the writer's other editor reads
// it as before. Where that encoding cannot hold the text, UTF-8 with a byte-order mark (by which
// Windows editors know UTF-8) and the file's line ends; a new file, or one that does not decode,
// gets plain UTF-8.
EncodedText in_form_of(const std::optional<std::string>& current, std::string_view text) {
    textfile::TextForm form;
    if (current) {
        if (auto decoded = textfile::decode_text(*current)) {
            // The whole form is passed on, so the line ends and byte-order mark come back as well
            // as the encoding. An empty result means that the encoding cannot hold the text.
            if (std::optional<std::string> bytes = textfile::encode_text(text, decoded->form)) {
                return {std::move(*bytes), std::move(decoded->encoding)};
            }
            form.byte_order_mark = true;
            form.crlf = decoded->form.crlf;
        }
    }
    return {textfile::encode_text(text, form).value(), "UTF-8"};
}

// A failure goes into the chapter's own error field, so one bad file does not keep the rest of the
// folder from opening.
ManuscriptFile read_chapter(const fs::path& file) {
    ManuscriptFile chapter;
    chapter.name = shown(file.filename());
    auto bytes = read_all(file);
    if (!bytes) {
        chapter.error = failure("读取失败（", file, bytes.error());
        return chapter;
    }
    // Set before decoding, so even a chapter whose text cannot be shown has a fingerprint to check
    // a later write against.
    chapter.fingerprint = fingerprint_of(*bytes);
    auto decoded = textfile::decode_text(*bytes);
    if (!decoded) {
        chapter.error = decoded.error();
        return chapter;
    }
    chapter.text = std::move(decoded->text);
    chapter.encoding = std::move(decoded->encoding);
    return chapter;
}

} // namespace

// The length in bytes, a dash and the 64-bit FNV-1a hash as 16 hex digits: "a" gives
// "1-af63dc4c8601ec8c". It detects changes and is no cryptographic digest. Callers hand these
// strings back later, so a new format would make every fingerprint they still hold mismatch.
std::string fingerprint_of(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be sign-extended without the cast and
        // change the upper bits of the hash.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex(16, '0');
    // Filled from the last digit backwards, as each step takes the lowest four bits; leading zeros
    // stay.
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        hex[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    }
    return std::to_string(bytes.size()) + "-" + hex;
}

std::expected<Manuscript, std::string> open_manuscript(const OpenManuscriptArgs& args) {
    auto path = manuscript_path(args.path);
    if (!path) {
        return std::unexpected(path.error());
    }
    std::error_code ec;
    const fs::file_status status = fs::status(*path, ec);
    if (status.type() == fs::file_type::not_found) {
        return std::unexpected("书稿不存在：" + args.path);
    }
    Manuscript book{shown(*path), "folder", {}};
    if (fs::is_regular_file(status)) {
        if (!is_chapter_name(shown(path->filename()))) {
            return std::unexpected("书稿文件只认 .txt：" + args.path);
        }
        book.kind = "file";
        book.files.push_back(read_chapter(*path));
        return book;
    }
    if (!fs::is_directory(status)) {
        // ec is empty when the path exists but is neither a file nor a folder, such as a pipe, so
        // an error is supplied for the message.
        return std::unexpected(failure("读取失败（", *path,
                                       ec ? ec : std::make_error_code(std::errc::not_a_directory)));
    }
    std::vector<fs::path> chapters;
    fs::directory_iterator it(*path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = shown(it->path().filename());
        // Kept apart from ec: an entry whose type cannot be read is skipped and does not end the
        // listing.
        std::error_code kind;
        if (is_chapter_name(name) && text::is_valid_utf8(name) && it->is_regular_file(kind)) {
            chapters.push_back(it->path());
        }
    }
    // Reached after a failed start or a failed step alike; a folder read only in part is refused
    // rather than shown with chapters missing.
    if (ec) {
        return std::unexpected(failure("读目录失败（", *path, ec));
    }
    // The directory gives its entries in no set order. Paths compare as text, so "10.txt" comes
    // before "2.txt".
    std::ranges::sort(chapters);
    for (const fs::path& file : chapters) {
        book.files.push_back(read_chapter(file));
    }
    return book;
}

std::expected<ChapterWrite, std::string> accept_chapter(const AcceptChapterArgs& args) {
    auto chapter = chapter_of(args.path, args.name);
    if (!chapter) {
        return std::unexpected(chapter.error());
    }
    auto current = current_bytes(*chapter, args.fingerprint);
    if (!current) {
        return std::unexpected(current.error());
    }
    // An empty current value means a new chapter, which is written as plain UTF-8 and leaves no
    // version behind.
    EncodedText written = in_form_of(*current, args.text);
    return replace_chapter(*chapter, *current, written.bytes, std::move(written.encoding));
}

std::expected<ChapterWrite, std::string> restore_chapter(const RestoreChapterArgs& args) {
    auto chapter = chapter_of(args.path, args.name);
    if (!chapter) {
        return std::unexpected(chapter.error());
    }
    // Only digits and ".txt" pass, so the version cannot point outside the chapter's folder of
    // versions.
    if (!version_number(args.version)) {
        return std::unexpected("没有这个旧版本：" + args.version);
    }
    const fs::path kept = versions_of(*chapter) / files::path_from_utf8(args.version);
    auto bytes = read_all(kept);
    if (!bytes) {
        return std::unexpected(is_missing(bytes.error())
                                   ? "没有这个旧版本：" + args.version
                                   : failure("读取失败（", kept, bytes.error()));
    }
    auto current = current_bytes(*chapter, args.fingerprint);
    if (!current) {
        return std::unexpected(current.error());
    }
    // The kept bytes go back exactly; the answer names the encoding they are read in.
    auto decoded = textfile::decode_text(*bytes);
    // The content being replaced becomes a version too, so a restore can be undone: with versions
    // 1 to 3, restoring 1 keeps the present text as 4. Bytes that do not decode are restored all
    // the same, with an empty encoding name.
    return replace_chapter(*chapter, *current, *bytes,
                           decoded ? std::move(decoded->encoding) : std::string());
}

std::expected<std::optional<std::string>, std::string> pick_text_file(const PickTextFileArgs& args,
                                                                      Dialogs& dialogs) {
    const std::string title =
        text::is_blank(args.title) ? std::string(kDefaultPickTitle) : args.title;
    // The pattern just narrows what the dialog offers; open_manuscript checks the ending itself.
    return dialogs.open_file(OpenDialogSpec{title, {FileType{"文本文件", {"*.txt"}}}});
}

} // namespace quillmere
