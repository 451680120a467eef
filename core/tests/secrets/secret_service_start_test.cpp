/*
 * Checks what happens when the bus knows a Secret Service but the service hangs at start. Each
 * test builds a private session with the hanging provider and does its work in one forked child,
 * which hands its result back as text. One test compares two requests made in the same process;
 * the other puts the key file behind the service and expects a full round trip.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "private_session.h"
#include "secrets/key_file.h"
#include "secrets/secret_service.h"

namespace quillmere {
namespace {

using bus_testing::describe;
using bus_testing::PrivateSession;
using bus_testing::Provider;

TEST(SecretServiceThatNeverComesUp, IsUnavailableAndNotAskedAgain) {
    const PrivateSession session(Provider::hanging);
    ASSERT_TRUE(session.ready());
    const std::string answers = session.in_child([] {
        return describe(SecretServiceSource().load()) + "|" +
               describe(SecretServiceSource().load_or_create());
    });
    const std::string first = answers.substr(0, answers.find('|'));
    EXPECT_TRUE(first.starts_with("error: 密钥服务不可用：")) << answers;
    // Both calls share one child, so anything remembered for the process still holds for the
    // second, which must repeat the first text exactly.
    EXPECT_EQ(answers, first + "|" + first);
}

TEST(SecretServiceThatNeverComesUp, LeavesTheKeyToTheKeyFile) {
    const PrivateSession session(Provider::hanging);
    ASSERT_TRUE(session.ready());
    const std::string answer = session.in_child([] {
        // Order is preference: the hanging service comes first, so the round trip works only if
        // its failure passes on to the key file.
        std::vector<std::unique_ptr<MasterKeySource>> sources;
        sources.push_back(std::make_unique<SecretServiceSource>());
        sources.push_back(std::make_unique<KeyFileSource>(default_key_file_path()));
        SodiumProtector protector(std::move(sources));
        auto stored = protector.protect("qm-Zr8vK2mQ7pL4xN9sT1wE6yU3");
        if (!stored) {
            return "protect: " + stored.error();
        }
        auto recovered = protector.recover(*stored);
        if (!recovered) {
            return "recover: " + recovered.error();
        }
        return recovered->value_or("none");
    });
    EXPECT_EQ(answer, "qm-Zr8vK2mQ7pL4xN9sT1wE6yU3");
}

} // namespace
} // namespace quillmere
