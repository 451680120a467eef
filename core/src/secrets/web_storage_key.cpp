#include "secrets/web_storage_key.h"

#include <memory>
#include <system_error>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/options.h>
#include <sodium.h>

#include "files/files.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The engine's form of a storage row: "_" + origin + NUL, then the item's name, and the value,
// each as a tag byte and its characters: 1 for one byte per character (Latin-1), 0 for UTF-16LE.
constexpr char kLatin1 = '\x01';
constexpr char kUtf16 = '\x00';

std::string row_key(std::string_view origin, std::string_view item) {
    std::string key = "_";
    key.append(origin);
    key.push_back('\0');
    key.push_back(kLatin1);
    key.append(item);
    return key;
}

// The value as UTF-8 into `out`; false when it has a form the engine does not write. `out` is
// reserved first so that it never moves (a move would leave a copy behind).
bool decode_value(std::string_view stored, std::string& out) {
    if (stored.empty()) {
        return false;
    }
    const char tag = stored.front();
    stored.remove_prefix(1);
    out.reserve(stored.size() * 3);
    if (tag == kLatin1) {
        for (const char c : stored) {
            text::append_utf8(out, static_cast<unsigned char>(c));
        }
        return true;
    }
    if (tag != kUtf16 || stored.size() % 2 != 0) {
        return false;
    }
    const auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(stored[2 * i]) |
                                     static_cast<unsigned char>(stored[2 * i + 1]) << 8);
    };
    const std::size_t units = stored.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A lone surrogate reads as the replacement character, as the page's text would.
            text::append_utf8(out, 0xFFFD);
        } else {
            text::append_utf8(out, u);
        }
    }
    return true;
}

// "qmk", a format version and ":", as every protector's stored form begins.
bool is_protected_form(std::string_view value) {
    if (!value.starts_with("qmk")) {
        return false;
    }
    std::size_t i = 3;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        ++i;
    }
    return i > 3 && i < value.size() && value[i] == ':';
}

// Files the storage gives up are overwritten before they are removed: an old log or table may
// hold the plain key.
class WipingEnv final : public leveldb::EnvWrapper {
public:
    WipingEnv() : EnvWrapper(leveldb::Env::Default()) {}
    leveldb::Status RemoveFile(const std::string& name) override {
        // The engine's names are the system's narrow form of the path, as fs::path gives it.
        if (std::error_code ec = files::wipe_and_remove(fs::path(name))) {
            return leveldb::Status::IOError(name, ec.message());
        }
        return leveldb::Status::OK();
    }
};

// The plain key's copies in this process are wiped when they go.
class WipedText {
public:
    WipedText() = default;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { sodium_memzero(text.data(), text.size()); }
    std::string text;
};

std::string failure(const leveldb::Status& status) {
    return "页面存储中的密钥未能保护：" + status.ToString();
}

} // namespace

std::expected<StoredKey, std::string> protect_key_in_web_storage(const fs::path& folder,
                                                                 std::string_view origin,
                                                                 std::string_view item,
                                                                 SecretProtector& protector) {
    std::error_code ec;
    if (!fs::exists(folder / "CURRENT", ec)) {
        return StoredKey::none;
    }
    WipingEnv env;
    leveldb::Options options;
    options.env = &env;
    options.create_if_missing = false;
    leveldb::DB* opened = nullptr;
    // The narrow form is what LevelDB's own environment takes on each system (UTF-8 here, the
    // ANSI code page on Windows).
    if (auto status = leveldb::DB::Open(options, folder.string(), &opened); !status.ok()) {
        return std::unexpected(failure(status));
    }
    const std::unique_ptr<leveldb::DB> db(opened);

    const std::string key = row_key(origin, item);
    WipedText stored;
    WipedText value;
    StoredKey found = StoredKey::none;
    if (auto status = db->Get(leveldb::ReadOptions(), key, &stored.text); status.IsNotFound()) {
        found = StoredKey::none;
    } else if (!status.ok()) {
        return std::unexpected(failure(status));
    } else if (!decode_value(stored.text, value.text)) {
        return std::unexpected("页面存储中的密钥未能保护：存储的值格式不明");
    } else if (const std::string_view plain = text::trim_white_space(value.text); plain.empty()) {
        found = StoredKey::none;
    } else if (is_protected_form(plain)) {
        found = StoredKey::already_protected;
    } else {
        auto sealed = protector.protect(plain);
        if (!sealed) {
            return std::unexpected("页面存储中的密钥未能保护：" + sealed.error());
        }
        leveldb::WriteOptions write;
        write.sync = true;
        if (auto status = db->Put(write, key, std::string(1, kLatin1) + *sealed); !status.ok()) {
            return std::unexpected(failure(status));
        }
        found = StoredKey::protected_now;
    }
    // Drops every overwritten record (and the logs and tables that held them) from the files.
    db->CompactRange(nullptr, nullptr);
    return found;
}

} // namespace quillmere
