/*
 * Runs SecretServiceSource against a real gnome-keyring on a private bus, and against sessions
 * with no provider or no bus address. Each step runs in its own forked child and returns text, so
 * a key seen by two steps must have been kept by the service and not in process memory. Damaged
 * values are planted through libsecret directly, past the source, and must be reported without
 * being replaced.
 */
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <string>

#include "private_session.h"
#include "secrets/secret_service.h"

namespace quillmere {
namespace {

using bus_testing::describe;
using bus_testing::PrivateSession;
using bus_testing::Provider;

// Puts a value where the source keeps its key, as another program (or damage) could.
std::string plant(const char* value) {
    SecretSchema schema{};
    schema.name = "com.quillmere.client.MasterKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // An entry with a null name ends the attribute list of the schema.
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    // The attributes follow as name and value pairs closed by a null pointer. They have to match
    // those the source looks up, or the planted value would go unseen and the damage tests would
    // get "none".
    const bool stored =
        secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "planted", value, nullptr,
                                   &error, "kind", "master-key", nullptr);
    // The message is read only when storing failed, which is when libsecret has filled in error.
    std::string answer = stored ? "" : std::string("cannot plant: ") + error->message;
    if (error != nullptr) {
        g_error_free(error);
    }
    return answer;
}

class WithSecretService : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each starts with a fresh bus and an empty
    // keyring. The constructor cannot report failure, hence the check of ready() in SetUp.
    PrivateSession session{Provider::keyring};
    void SetUp() override {
        ASSERT_TRUE(session.ready()) << "cannot start dbus-daemon and gnome-keyring-daemon "
                                        "(scripts/setup.sh installs them)";
    }
};

TEST_F(WithSecretService, StoresAKeyAndReadsTheSameOneBack) {
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), "none");
    const std::string made =
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); });
    // describe writes two hex digits per byte, so this length tells a key from "none" and stops
    // the test before an error text is compared with itself.
    ASSERT_EQ(made.size(), 2 * kMasterKeySize) << made;
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), made);
    // A second creator finds the key and keeps it.
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load_or_create()); }),
              made);
}

struct DamagedCase {
    std::string label;
    std::string value;
};

class DamagedSecretServiceValue : public WithSecretService,
                                  public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSecretServiceValue, IsAnErrorAndIsNotReplaced) {
    const std::string value = GetParam().value;
    ASSERT_EQ(session.in_child([&] { return plant(value.c_str()); }), "");
    const std::string damaged = "error: 密钥服务里的主密钥已损坏";
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), damaged);
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load_or_create()); }),
              damaged);
    // Loading once more shows that the load_or_create before it left the damaged value in place.
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }), damaged);
}

// The second and third values are well-formed base64 of the wrong length: 24 characters ending in
// "==" decode to 16 bytes, and 64 decode to 48. They get past the decoder and must fail on size.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSecretServiceValue,
                         ::testing::Values(DamagedCase{"not_base64", "not a key!"},
                                           DamagedCase{"too_short", "AAAAAAAAAAAAAAAAAAAAAA=="},
                                           DamagedCase{"too_long", std::string(64, 'A')}),
                         [](const auto& info) { return info.param.label; });

TEST(SecretServiceWithoutABus, IsUnavailableWithoutTryingToStartOne) {
    // A bus does run here, but passing false to in_child unsets its address, so the source sees a
    // session without one.
    const PrivateSession session(Provider::none);
    ASSERT_TRUE(session.ready());
    const std::string unavailable = "error: 密钥服务不可用：没有会话总线";
    EXPECT_EQ(session.in_child([] { return describe(SecretServiceSource().load()); }, false),
              unavailable);
    EXPECT_EQ(
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); }, false),
        unavailable);
}

TEST(SecretServiceWithoutAProvider, IsUnavailableWithTheBussDescription) {
    const PrivateSession session(Provider::none);
    ASSERT_TRUE(session.ready());
    const std::string answer =
        session.in_child([] { return describe(SecretServiceSource().load_or_create()); });
    // The wording after the prefix comes from the bus, so the test asks only that there is some.
    EXPECT_TRUE(answer.starts_with("error: 密钥服务不可用：") &&
                answer.size() > std::string("error: 密钥服务不可用：").size())
        << answer;
}

} // namespace
} // namespace quillmere
