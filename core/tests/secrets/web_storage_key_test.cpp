// The plain key an earlier version left in the web engine's storage of the page, on a LevelDB
// folder laid out as the engine writes it (rows "_" + origin + NUL + tagged name, tagged values).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <leveldb/db.h>

#include "files/files.h"
#include "secrets/web_storage_key.h"
#include "test_support.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kOrigin = "quillmere://app";
const std::string kPlain = "qm-live-4f1c9a7d2e";

// Stored form "qmk9:" + the text reversed: enough to tell what it was made from.
class ReversingProtector final : public SecretProtector {
public:
    std::expected<std::string, std::string> protect(std::string_view plain) override {
        // Refusing comes before the input is recorded, so given lists only the texts that were
        // really turned into a stored form.
        if (refuse) {
            return std::unexpected(std::string("无法取得主密钥"));
        }
        given.emplace_back(plain);
        // For example, "abc" becomes "qmk9:cba".
        return "qmk9:" + std::string(plain.rbegin(), plain.rend());
    }
    std::expected<std::optional<std::string>, std::string>
    recover(std::string_view stored) override {
        if (!stored.starts_with("qmk9:")) {
            return std::nullopt;
        }
        // Reading backwards and stopping five characters short of the front leaves the prefix out:
        // "qmk9:cba" gives "abc" again.
        return std::string(stored.rbegin(), stored.rend() - 5);
    }
    bool refuse = false;
    std::vector<std::string> given;
};

std::string row(std::string_view origin, std::string_view item) {
    // The NUL and the tag are appended as single characters because a NUL inside a string literal
    // would end the text there. The tag 1 says that the item name follows with one byte per
    // character.
    return "_" + std::string(origin) + '\0' + '\x01' + std::string(item);
}
// The bytes are taken over unconverted behind the tag 1, so the text must already be in the
// one-byte form; ASCII is.
std::string latin1_value(std::string_view text) {
    return '\x01' + std::string(text);
}
// UTF-16LE of ASCII and BMP text given as code units.
std::string utf16_value(std::u16string_view units) {
    // The tag of the two-byte form is itself a NUL, so it is built by count; a string made from
    // the literal "\0" would be empty.
    std::string out(1, '\0');
    for (char16_t u : units) {
        // The low byte goes first: the unit 0x5BC6 is written as C6 5B.
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

struct Storage {
    TempDir dir;
    // This initializer reads dir, so dir has to stay declared above it.
    fs::path folder = dir.path() / "leveldb";

    // LevelDB lets one handle at a time hold a database, so the caller must let the returned
    // pointer go before the folder is opened again. That is why put and get each open and close
    // their own, leaving the folder free for the code under test.
    std::unique_ptr<leveldb::DB> open() {
        leveldb::Options options;
        options.create_if_missing = true;
        leveldb::DB* db = nullptr;
        EXPECT_TRUE(leveldb::DB::Open(options, folder.string(), &db).ok());
        return std::unique_ptr<leveldb::DB>(db);
    }
    // Rows are written in the order given. A repeated key does not overwrite the earlier record in
    // place: LevelDB appends a newer one, and reads return the newest.
    void put(const std::vector<std::pair<std::string, std::string>>& rows) {
        auto db = open();
        for (const auto& [key, value] : rows) {
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, value).ok());
        }
    }
    std::optional<std::string> get(const std::string& key) {
        auto db = open();
        std::string value;
        if (!db->Get(leveldb::ReadOptions(), key, &value).ok()) {
            return std::nullopt;
        }
        return value;
    }
    // Files of the folder holding the bytes in either of the forms the engine writes text in.
    std::vector<std::string> files_holding(std::string_view ascii) const {
        // Each character is widened by itself, so the text searched for must be ASCII. Dropping
        // the tag byte leaves the bare units, so "qm" is also looked for as 71 00 6D 00.
        std::u16string wide(ascii.begin(), ascii.end());
        const std::string forms[] = {std::string(ascii), utf16_value(wide).substr(1)};
        std::vector<std::string> found;
        // This reads the raw files rather than asking the database, so it also finds superseded
        // records that get would not show.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string bytes = testing::read_bytes(entry.path());
            if (std::ranges::any_of(forms, [&](const std::string& f) {
                    return bytes.find(f) != std::string::npos;
                })) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }
};

struct StoredCase {
    std::string name;
    std::string value;
    StoredKey found;
    std::string protected_from; // what the protector was given; empty when not called
};

class StoredKeyCases : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredKeyCases, ProtectsOnlyAPlainKeyAndKeepsEveryOtherRow) {
    const StoredCase& c = GetParam();
    Storage storage;
    // The neighbours share one half of the row name each: the first has the same origin, the
    // second the same item. The second also holds the plain key, so matching on the item alone
    // would change it and fail the test.
    storage.put({{row(kOrigin, "quil.theme"), latin1_value("dark")},
                 {row("https://elsewhere.example", "quil.key"), latin1_value(kPlain)},
                 {row(kOrigin, "quil.key"), c.value}});
    ReversingProtector protector;

    auto found = protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector);

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, c.found);
    const auto stored = storage.get(row(kOrigin, "quil.key"));
    // When there is nothing to protect, the row must keep its exact bytes, tag and white space
    // included.
    if (c.protected_from.empty()) {
        EXPECT_TRUE(protector.given.empty());
        EXPECT_EQ(stored, c.value);
    } else {
        EXPECT_EQ(protector.given, std::vector<std::string>{c.protected_from});
        // The result is expected in the one-byte form whatever form the key was read from. The
        // reversal goes byte by byte over UTF-8, so for the non-ASCII cases the sealed text is
        // compared only as bytes.
        const std::string sealed =
            "qmk9:" + std::string(c.protected_from.rbegin(), c.protected_from.rend());
        EXPECT_EQ(stored, latin1_value(sealed));
    }
    EXPECT_EQ(storage.get(row(kOrigin, "quil.theme")), latin1_value("dark"));
    EXPECT_EQ(storage.get(row("https://elsewhere.example", "quil.key")), latin1_value(kPlain));
}

// Both value forms must reach the protector as trimmed UTF-8. The units 5BC6 and 94A5 become E5 AF
// 86 and E9 92 A5, while D800, half of a pair with no partner, becomes the replacement character
// EF BF BD. A value of white space alone counts as no key, and its row stays.
INSTANTIATE_TEST_SUITE_P(
    WebStorageKey, StoredKeyCases,
    ::testing::Values(
        StoredCase{"plain_one_byte_form", latin1_value(kPlain), StoredKey::protected_now, kPlain},
        StoredCase{"plain_utf16_form", utf16_value(u"qm-\u5BC6\u94A5-1"), StoredKey::protected_now,
                   "qm-\xE5\xAF\x86\xE9\x92\xA5-1"},
        StoredCase{"plain_with_white_space_around", latin1_value("  " + kPlain + "\n"),
                   StoredKey::protected_now, kPlain},
        StoredCase{"lone_surrogate_reads_as_replacement", utf16_value(u"qm-\xD800x"),
                   StoredKey::protected_now, "qm-\xEF\xBF\xBDx"},
        StoredCase{"already_protected", latin1_value("qmk1:AAAABBBB"), StoredKey::already_protected,
                   ""},
        StoredCase{"only_white_space", latin1_value(" \t "), StoredKey::none, ""}),
    [](const auto& info) { return info.param.name; });

// Replacing the row is not enough, because LevelDB keeps old records in its files until they are
// compacted away. This test therefore looks at the files and not at the row.
TEST(WebStorageKey, LeavesNoFileHoldingThePlainKey) {
    Storage storage;
    storage.put({{row(kOrigin, "quil.key"), latin1_value(kPlain)}});
    // Shows that the search does find the key beforehand; without this, the empty result below
    // could come from a search that never matches.
    ASSERT_FALSE(storage.files_holding(kPlain).empty());
    ReversingProtector protector;

    ASSERT_TRUE(protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector));

    EXPECT_EQ(storage.files_holding(kPlain), std::vector<std::string>{});
    // The protected form must still be on disk, so emptying the folder would not pass.
    EXPECT_NE(storage.files_holding("qmk9:"), std::vector<std::string>{});
}

// What an earlier version of the page left: it stored the protected form over the plain one,
// and the storage kept both records.
TEST(WebStorageKey, DropsThePlainRecordAPageLeftBehindWhenItProtectedTheKey) {
    Storage storage;
    // Both rows go into the same database under one key, so the second hides the first from reads
    // while the plain bytes remain in a file.
    storage.put({{row(kOrigin, "quil.key"), latin1_value(kPlain)},
                 {row(kOrigin, "quil.key"), latin1_value("qmk1:SEALED")}});
    ASSERT_FALSE(storage.files_holding(kPlain).empty());
    ReversingProtector protector;

    auto found = protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector);

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, StoredKey::already_protected);
    // The files are searched before get reopens the database, since opening can move the log's
    // records into new files and change what is being checked.
    EXPECT_EQ(storage.files_holding(kPlain), std::vector<std::string>{});
    EXPECT_EQ(storage.get(row(kOrigin, "quil.key")), latin1_value("qmk1:SEALED"));
}

TEST(WebStorageKey, AKeyThatCannotBeProtectedStaysAsItWas) {
    Storage storage;
    storage.put({{row(kOrigin, "quil.key"), latin1_value(kPlain)}});
    ReversingProtector protector;
    protector.refuse = true;

    auto found = protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector);

    ASSERT_FALSE(found.has_value());
    // The message is the function's own prefix followed by the protector's reason, unchanged.
    EXPECT_EQ(found.error(), "页面存储中的密钥未能保护：无法取得主密钥");
    EXPECT_EQ(storage.get(row(kOrigin, "quil.key")), latin1_value(kPlain));
}

TEST(WebStorageKey, NoStorageYetAndNoKeyStoredAreNothingToDo) {
    ReversingProtector protector;
    TempDir empty;
    EXPECT_EQ(
        protect_key_in_web_storage(empty.path() / "leveldb", kOrigin, kPageKeyItem, protector),
        StoredKey::none);
    // Looking for a key must not create the storage folder as a side effect.
    EXPECT_FALSE(fs::exists(empty.path() / "leveldb"));

    Storage storage;
    storage.put({{row(kOrigin, "quil.theme"), latin1_value("dark")}});
    EXPECT_EQ(protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector),
              StoredKey::none);
    EXPECT_EQ(storage.get(row(kOrigin, "quil.theme")), latin1_value("dark"));
}

TEST(WebStorageKey, ADamagedStorageIsReportedAndLeftAlone) {
    Storage storage;
    storage.put({{row(kOrigin, "quil.key"), latin1_value(kPlain)}});
    // CURRENT names the manifest that LevelDB reads on opening. Pointing it at one that does not
    // exist makes the open fail while the other files stay intact.
    testing::write_bytes(storage.folder / "CURRENT", "MANIFEST-999999\n");
    ReversingProtector protector;

    auto found = protect_key_in_web_storage(storage.folder, kOrigin, kPageKeyItem, protector);

    ASSERT_FALSE(found.has_value());
    // Only the prefix is compared, because the rest describes the particular failure.
    EXPECT_TRUE(found.error().starts_with("页面存储中的密钥未能保护：")) << found.error();
    EXPECT_TRUE(protector.given.empty());
}

TEST(WipeAndRemove, OverwritesTheBytesBeforeTheNameGoes) {
    TempDir dir;
    const fs::path file = dir.path() / "000003.log";
    const fs::path other_name = dir.path() / "same-file";
    testing::write_bytes(file, std::string(100'000, 'k') + kPlain);
    // The second hard link names the same data, so the bytes can still be read once the first name
    // is gone.
    fs::create_hard_link(file, other_name);

    ASSERT_FALSE(files::wipe_and_remove(file));

    EXPECT_FALSE(fs::exists(file));
    // All 100,018 bytes must be zero and the length unchanged, so overwriting just the beginning,
    // or truncating the file, would fail.
    EXPECT_EQ(testing::read_bytes(other_name), std::string(100'000 + kPlain.size(), '\0'));
}

TEST(WipeAndRemove, RemovesALinkAndLeavesWhatItPointsTo) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    testing::write_bytes(target, kPlain);
    std::error_code ec;
    fs::create_symlink(target, dir.path() / "link", ec);
    if (ec) {
        GTEST_SKIP() << "this system gives no symbolic links: " << ec.message();
    }

    // Opening the link for writing would follow it and wipe the target, so the link has to be
    // recognized before any overwriting. A false result means success here; the missing name below
    // must give a true one.
    ASSERT_FALSE(files::wipe_and_remove(dir.path() / "link"));

    // symlink_status looks at the link itself, where a plain exists would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
    EXPECT_EQ(testing::read_bytes(target), kPlain);
    EXPECT_TRUE(files::wipe_and_remove(dir.path() / "gone"));
}

} // namespace
} // namespace quillmere
