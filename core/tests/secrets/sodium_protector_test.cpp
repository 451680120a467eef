/*
 * Tests the sealed text form and the protector that picks keys for it. seal and open_sealed are
 * checked first on their own: round trips, damaged input, and values built by hand with libsodium
 * to show that the prefix is authenticated. SodiumProtector then runs over FakeSource doubles,
 * whose fill bytes make it visible which source's key was used. On Linux, a further test forks
 * children to see whether key memory reaches them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <sodium.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

#include "secrets/sodium_protector.h"

namespace quillmere {
namespace {

const std::string kApiKey = "qm-0Za1tWa0IiU6nG3sN4yV9iT9gZ4kK0hG";

// Equal fills give equal keys, so a test can seal with one key_of(2) and open with another.
// Different fills stand for different keys.
MasterKey key_of(unsigned char fill) {
    MasterKey key;
    std::ranges::fill(key.bytes(), fill);
    return key;
}

struct RoundTrip {
    std::string name;
    std::string plain;
    // gtest prints parameters through this, so a failure shows the case name and not a text of
    // 5000 characters.
    friend std::ostream& operator<<(std::ostream& os, const RoundTrip& c) { return os << c.name; }
};

class SealRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SealRoundTrip, RecoversTheTextUnderTheSameKeyOnly) {
    const MasterKey key = MasterKey::random();
    const std::string stored = seal(key, GetParam().plain);
    ASSERT_TRUE(stored.starts_with("qmk1:"));
    EXPECT_EQ(open_sealed(key, stored), GetParam().plain);
    // A wrong key gives an empty optional, while the right key gives back even an empty text, so
    // the "Empty" case keeps the two apart.
    EXPECT_EQ(open_sealed(MasterKey::random(), stored), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Texts, SealRoundTrip,
                         ::testing::Values(RoundTrip{"ApiKey", kApiKey}, RoundTrip{"Empty", ""},
                                           RoundTrip{"Chinese", "密钥：测试\n第二行"},
                                           RoundTrip{"Long", std::string(5000, 'k')}),
                         [](const auto& info) { return info.param.name; });

#if defined(__linux__)
// Whether a child forked now finds the page holding the key's first byte mapped.
bool child_has_page_of(const MasterKey& key) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // mincore accepts only an address at the start of a page, so the offset within the page is
    // masked off. With pages of 4096 bytes, 0x12345 becomes 0x12000.
    void* start =
        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(key.bytes().data()) & ~(page - 1));
    const pid_t child = ::fork();
    if (child == 0) {
        unsigned char resident = 0;
        // ENOMEM means the page is not mapped in the child, the one outcome that exits with 0. A
        // mapped page gives 1, another error 2. _exit keeps the child from running the test
        // program's exit handlers.
        _exit(::mincore(start, 1, &resident) == 0 ? 1 : (errno == ENOMEM ? 0 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed or hit another error counts as having the page, so a broken probe fails
    // the test instead of passing it.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

TEST(MasterKey, IsNotHandedToForkedChildren) {
    const MasterKey made = MasterKey::random();
    // Copy construction and assignment are checked beside random(), because each is a separate way
    // for key bytes to land in memory that a child would inherit.
    const MasterKey copied = made; // NOLINT(performance-unnecessary-copy-initialization)
    MasterKey assigned;
    assigned = made;
    EXPECT_FALSE(child_has_page_of(made));
    EXPECT_FALSE(child_has_page_of(copied));
    EXPECT_FALSE(child_has_page_of(assigned));
}
#endif

TEST(Seal, StoredFormHoldsNoPartOfTheKey) {
    const MasterKey key = MasterKey::random();
    const std::string stored = seal(key, kApiKey);
    // Slides a window of six characters over the text: its 35 characters give starts 0 to 29.
    // Adding 6 on the left avoids an unsigned subtraction that would wrap for a shorter text.
    for (std::size_t i = 0; i + 6 <= kApiKey.size(); ++i) {
        EXPECT_EQ(stored.find(kApiKey.substr(i, 6)), std::string::npos) << kApiKey.substr(i, 6);
    }
    EXPECT_NE(seal(key, kApiKey), stored) << "each value gets a fresh nonce";
}

struct Damaged {
    std::string name;
    std::string stored;
    friend std::ostream& operator<<(std::ostream& os, const Damaged& c) { return os << c.name; }
};

class OpenDamaged : public ::testing::TestWithParam<Damaged> {};

TEST_P(OpenDamaged, CountsAsNothing) {
    // Must use the same key as damaged_values, or the values would be refused for their key and
    // the damage would go untested.
    EXPECT_EQ(open_sealed(key_of(7), GetParam().stored), std::nullopt);
}

std::string flipped_last_char(std::string stored) {
    // Change a base64 digit inside the tag without breaking the base64 form.
    auto pos = stored.find_last_not_of('=');
    // The replacement always differs from the old digit and stays in the alphabet. For kApiKey the
    // sealed bytes are 24 + 35 + 16 = 75, exactly 100 digits without padding, so the last digit
    // carries six real bits of the tag and none that a decoder could ignore.
    stored[pos] = stored[pos] == 'A' ? 'B' : 'A';
    return stored;
}

std::vector<Damaged> damaged_values() {
    // The cases break different steps. "AAAA" decodes to 3 bytes, fewer than the nonce needs.
    // Cutting 8 digits leaves 92, still whole base64 groups, so decoding works and the tag check
    // has to refuse it. substr(5) swaps the prefix and keeps the rest.
    const std::string good = seal(key_of(7), kApiKey);
    return {
        {"Empty", ""},
        {"PrefixOnly", "qmk1:"},
        {"PlainKey", kApiKey},
        {"OtherVersion", "qmk2:" + good.substr(5)},
        {"NotBase64", "qmk1:@@@@"},
        {"TrailingGarbage", good + "!"},
        {"TooShort", "qmk1:AAAA"},
        {"Truncated", good.substr(0, good.size() - 8)},
        {"FlippedTag", flipped_last_char(good)},
    };
}

INSTANTIATE_TEST_SUITE_P(Values, OpenDamaged, ::testing::ValuesIn(damaged_values()),
                         [](const auto& info) { return info.param.name; });

// "qmk1:" + base64(nonce || ciphertext || tag) of a value sealed under the given associated
// data instead of the prefix, as a protector of another format version (or none) would.
std::string sealed_with(const MasterKey& key, std::string_view plain, std::string_view ad) {
    constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // One buffer holds the nonce, then the ciphertext, then the tag. The encryption call writes
    // the last two together behind the nonce, which has to be filled in first because the call
    // reads it.
    std::vector<unsigned char> sealed(kNonce + plain.size() +
                                      crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(sealed.data(), kNonce);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kNonce, &written, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
        sealed.data(), key.bytes().data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing NUL that sodium_bin2base64 writes, so that one
    // character is dropped from the string.
    text.pop_back();
    return "qmk1:" + text;
}

// The prefix is part of what the tag vouches for: the same bytes under another version's
// prefix, or sealed with none, do not pass as a "qmk1:" value.
TEST(OpenSealed, RefusesAValueWhoseTagDoesNotCoverThePrefix) {
    const MasterKey key = key_of(7);
    // The control: with the right prefix as associated data the helper's value opens, so the two
    // refusals below come from the associated data and not from a mistake in the layout.
    ASSERT_EQ(open_sealed(key, sealed_with(key, kApiKey, "qmk1:")), kApiKey);
    EXPECT_EQ(open_sealed(key, sealed_with(key, kApiKey, "")), std::nullopt);
    EXPECT_EQ(open_sealed(key, sealed_with(key, kApiKey, "qmk2:")), std::nullopt);
}

// A key source double: a fixed key, nothing yet, or unreachable.
class FakeSource final : public MasterKeySource {
public:
    enum class Mode { holds, empty, unreachable };
    FakeSource(Mode mode, MasterKey key) : mode_(mode), key_(key) {}

    // Looking never changes the mode, so an empty source stays empty however often it is loaded.
    std::expected<std::optional<MasterKey>, std::string> load() override {
        ++loads;
        if (mode_ == Mode::unreachable) {
            return std::unexpected(std::string("不可达"));
        }
        if (mode_ == Mode::empty) {
            return std::optional<MasterKey>{};
        }
        return key_;
    }
    std::expected<MasterKey, std::string> load_or_create() override {
        if (mode_ == Mode::unreachable) {
            return std::unexpected(std::string("不可达"));
        }
        // From here on load finds the key too, as with a real source that has stored what it made.
        // Without this, a value protected by an empty source could not be recovered by the same
        // protector.
        mode_ = Mode::holds;
        return key_;
    }
    // Counts calls of load but not of load_or_create, and counts them before the mode is looked
    // at, so an unreachable source is counted too.
    int loads = 0;

private:
    Mode mode_;
    MasterKey key_;
};

using Mode = FakeSource::Mode;

// The recovered text, failing the test when recovery reports an error instead.
std::optional<std::string> recovered(SodiumProtector& protector, const std::string& stored) {
    auto result = protector.recover(stored);
    EXPECT_TRUE(result) << result.error();
    // An error has already failed the test above; returning nothing then avoids reading a result
    // that is not there.
    return result ? *result : std::nullopt;
}

// The order of specs is the protector's order of preference, and each number is the fill byte of
// that source's key.
SodiumProtector protector_of(std::vector<std::pair<Mode, unsigned char>> specs) {
    std::vector<std::unique_ptr<MasterKeySource>> sources;
    for (auto [mode, fill] : specs) {
        sources.push_back(std::make_unique<FakeSource>(mode, key_of(fill)));
    }
    return SodiumProtector(std::move(sources));
}

TEST(SodiumProtector, ProtectsWithTheFirstReachableSource) {
    auto protector = protector_of({{Mode::unreachable, 1}, {Mode::empty, 2}});
    auto stored = protector.protect(kApiKey);
    ASSERT_TRUE(stored) << stored.error();
    // Opening with key_of(2) proves that the second source supplied the key. The recovery below
    // also has to get past the unreachable first source.
    EXPECT_EQ(open_sealed(key_of(2), *stored), kApiKey);
    EXPECT_EQ(recovered(protector, *stored), kApiKey);
}

TEST(SodiumProtector, RecoversWithALaterSourceWhenThePreferredOneHoldsAnotherKey) {
    const std::string stored = seal(key_of(2), kApiKey);
    auto protector = protector_of({{Mode::holds, 1}, {Mode::holds, 2}});
    // The key of fill 1 fails the tag check, which must lead on to the next source instead of
    // ending the search.
    EXPECT_EQ(recovered(protector, stored), kApiKey);
}

TEST(SodiumProtector, ValueUnderAnUnknownKeyIsNothing) {
    // Neither source reports an error: one holds the wrong key, the other none. The answer is
    // therefore nothing, unlike the next test, where no source can be asked.
    auto protector = protector_of({{Mode::holds, 1}, {Mode::empty, 2}});
    EXPECT_EQ(recovered(protector, seal(key_of(3), kApiKey)), std::nullopt);
}

TEST(SodiumProtector, ReportsWhenNoSourceCanBeReached) {
    auto protector = protector_of({{Mode::unreachable, 1}, {Mode::unreachable, 2}});
    auto stored = protector.protect(kApiKey);
    ASSERT_FALSE(stored);
    // The reasons of both sources appear in order, joined by "；", behind a phrase that differs
    // between protecting and recovering.
    EXPECT_EQ(stored.error(), "密钥保护失败：不可达；不可达");
    auto recovered = protector.recover(seal(key_of(1), kApiKey));
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error(), "密钥恢复失败：不可达；不可达");
}

TEST(SodiumProtector, ValueOfAnotherFormIsNothingWithoutAskingForKeys) {
    std::vector<std::unique_ptr<MasterKeySource>> sources;
    auto source = std::make_unique<FakeSource>(Mode::unreachable, key_of(1));
    // Taken before the move, since source is null afterwards. The protector owns the object, so
    // the pointer may be used only while the protector lives.
    FakeSource* seen = source.get();
    sources.push_back(std::move(source));
    SodiumProtector protector(std::move(sources));
    EXPECT_EQ(recovered(protector, kApiKey), std::nullopt);
    // The count shows that the missing prefix was enough to decide. The source is also
    // unreachable, so relying on it would have led to an error rather than nothing.
    EXPECT_EQ(seen->loads, 0);
}

} // namespace
} // namespace quillmere
