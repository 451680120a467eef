/*
 * Stores the listing's findings for one day in a text file, so that a result whose stamps have not
 * changed need not be read again. A file holds a header and then one line per result, with
 * tab-separated fields. load and save must agree on the order of those fields; find answers only
 * when both stamps match, and put replaces an entry. Anything wrong on loading gives an empty
 * index, and a failed save is silent, because the results themselves remain the source.
 */
#include "results/listing_index.h"

#include <charconv>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "files/files.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;

// load compares this line exactly, so changing it makes existing index files load as empty. Change
// it whenever the fields or their meaning change.
constexpr std::string_view kHeader = "quillmere-listing-index 1";

// Tabs separate fields and line feeds separate entries, so neither may appear raw in a value. The
// backslash is doubled so that unescaped can tell a real one from an escape.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has no partner, so the text is damaged and is refused, as is
        // an unknown escape.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The fields of one line, in order.
class Fields {
public:
    explicit Fields(std::string_view line) : line_(line) {}

    // An empty last field still counts: a line of "a" and a tab gives "a", then an empty field,
    // then nothing. The position passes the end of the line only after the last field is taken,
    // which is what done tests. The views point into the line and die with it.
    std::optional<std::string_view> next() {
        if (at_ > line_.size()) {
            return std::nullopt;
        }
        std::size_t end = line_.find('\t', at_);
        if (end == std::string_view::npos) {
            end = line_.size();
        }
        const std::string_view field = line_.substr(at_, end - at_);
        at_ = end + 1;
        return field;
    }
    bool done() const { return at_ > line_.size(); }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

template <class T> bool number(Fields& f, T& out) {
    const auto field = f.next();
    if (!field) {
        return false;
    }
    const auto result = std::from_chars(field->data(), field->data() + field->size(), out);
    // The whole field must be a number in range: an empty field, "12x" or an overflow is refused.
    return result.ec == std::errc() && result.ptr == field->data() + field->size();
}

bool stamp(Fields& f, FileStamp& out) {
    return number(f, out.size) && number(f, out.modified) && number(f, out.changed) &&
           number(f, out.id);
}

// The first character keeps null and empty text apart: "-" is null, "+" alone is an empty text,
// and "+-" is the text "-". A field without either mark is an error.
bool text_or_null(Fields& f, std::optional<std::string>& out) {
    const auto field = f.next();
    if (!field || field->empty()) {
        return false;
    }
    if (*field == "-") {
        out.reset();
        return true;
    }
    if (field->front() != '+') {
        return false;
    }
    out = unescaped(field->substr(1));
    return out.has_value();
}

void put_text(std::string& line, const std::optional<std::string>& text) {
    line += '\t';
    line += text ? "+" + escaped(*text) : "-";
}

// The order must match stamp above, which reads the four numbers back by position.
void put_stamp(std::string& line, const FileStamp& s) {
    line += '\t' + std::to_string(s.size) + '\t' + std::to_string(s.modified) + '\t' +
            std::to_string(s.changed) + '\t' + std::to_string(s.id);
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast, a byte such as 0xE9 would be -23 where char is signed, and its sign
        // bits would change the hash and so the folder name. The product wraps at 64 bits.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

// The hash of the results path names a folder, so different results roots with the same day names
// do not share an index file. Without a local data folder there is no place for an index, and the
// answer is empty.
std::optional<fs::path> DayIndex::file_for(const std::string& local_data, const fs::path& results,
                                           std::string_view day) {
    if (local_data.empty()) {
        return std::nullopt;
    }
    std::ostringstream folder;
    folder << std::hex << fnv1a(files::path_to_utf8(results));
    return files::path_from_utf8(local_data) / "listing-index" / folder.str() /
           files::path_from_utf8(std::string(day) + ".idx");
}

// One damaged line discards the whole index, not just its own entry. An empty index makes find
// return null for every name.
DayIndex DayIndex::load(const fs::path& file) {
    DayIndex index;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) {
        return index;
    }
    while (std::getline(in, line)) {
        Fields f(line);
        Entry e;
        const auto name = f.next();
        int has_meta_stamp = 0;
        int has_meta = 0;
        std::optional<std::string> tokens;
        std::optional<std::string> truncated;
        if (!name || !stamp(f, e.text) || !number(f, has_meta_stamp)) {
            return DayIndex{};
        }
        FileStamp meta;
        // The metadata stamp is read even when its flag is 0, because save writes it regardless
        // and the fields go by position. The final done refuses a line with more than the 18
        // fields expected.
        if (!stamp(f, meta) || !number(f, e.file.chars) || !number(f, has_meta) ||
            !text_or_null(f, tokens) || !text_or_null(f, e.file.title) ||
            !text_or_null(f, e.file.finish) || !text_or_null(f, truncated) ||
            !text_or_null(f, e.file.kind) || !text_or_null(f, e.file.own_title) || !f.done()) {
            return DayIndex{};
        }
        auto decoded_name = unescaped(*name);
        if (!decoded_name) {
            return DayIndex{};
        }
        e.file.name = *decoded_name;
        e.file.has_meta = has_meta != 0;
        // Only the flag tells a missing stamp from one that is all zeros.
        if (has_meta_stamp != 0) {
            e.meta = meta;
        }
        // The count travels as text so that null can be told from 0; here it must be a whole
        // number again.
        if (tokens) {
            std::uint64_t value = 0;
            const auto r = std::from_chars(tokens->data(), tokens->data() + tokens->size(), value);
            if (r.ec != std::errc() || r.ptr != tokens->data() + tokens->size()) {
                return DayIndex{};
            }
            e.file.tokens = value;
        }
        if (truncated) {
            e.file.truncated = *truncated == "1";
        }
        // If a name occurs twice, the later line wins.
        index.entries_.insert_or_assign(e.file.name, std::move(e));
    }
    return index;
}

const ResultFile* DayIndex::find(const std::string& name, const FileStamp& text,
                                 const std::optional<FileStamp>& meta) const {
    const auto it = entries_.find(name);
    // The optional stamps are compared too, so metadata that has appeared or vanished since the
    // entry was stored is a miss even when the text is unchanged. The pointer looks into this
    // index, so it must not outlive it or be kept across a put.
    if (it == entries_.end() || it->second.text != text || it->second.meta != meta) {
        return nullptr;
    }
    return &it->second.file;
}

void DayIndex::put(const ResultFile& file, const FileStamp& text,
                   const std::optional<FileStamp>& meta) {
    entries_.insert_or_assign(file.name, Entry{file, text, meta});
}

bool DayIndex::same_as(const DayIndex& other) const {
    return entries_ == other.entries_;
}

void DayIndex::save(const fs::path& file) const {
    std::string text(kHeader);
    text += '\n';
    for (const auto& [name, e] : entries_) {
        std::string line = escaped(name);
        put_stamp(line, e.text);
        line += e.meta ? "\t1" : "\t0";
        // Zeros fill the place of a missing stamp, so each line has the same number of fields.
        put_stamp(line, e.meta.value_or(FileStamp{}));
        line += '\t' + std::to_string(e.file.chars) + (e.file.has_meta ? "\t1" : "\t0");
        put_text(line,
                 e.file.tokens ? std::optional(std::to_string(*e.file.tokens)) : std::nullopt);
        put_text(line, e.file.title);
        put_text(line, e.file.finish);
        put_text(line, e.file.truncated ? std::optional<std::string>(*e.file.truncated ? "1" : "0")
                                        : std::nullopt);
        put_text(line, e.file.kind);
        put_text(line, e.file.own_title);
        text += line + '\n';
    }
    // The index is a cache: when it cannot be written, the next listing reads the files again.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The temporary file sits beside the target so that the rename stays within one folder, and
    // the random part keeps two writers from sharing a file.
    fs::path temporary = file;
    temporary += "." + std::to_string(std::random_device{}()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed folder creation is not checked above: the stream then fails to open, the write
        // does nothing and this test catches it. The file is closed before removal because Windows
        // may refuse to delete an open one.
        if (!out.flush()) {
            out.close();
            fs::remove(temporary, ec);
            return;
        }
    }
    // The stream's scope has ended, so the file is closed before it is renamed. The rename
    // replaces an old index in one step, so a failed write leaves the old one in place.
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
    }
}

} // namespace quillmere::results
