/*
 * Checks parse_options from both sides: one test passes a complete set of accepted flags and reads
 * back the fields, and a parameterised suite passes bad argument lists and looks for part of the
 * error text. Arguments are given without a program name. The result is tested as a success or a
 * failure first, and then either its options or its error is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "quillmere/deployment.h"

namespace quillmere::service {
namespace {

const std::string prefix(deployment::key_prefix);

TEST(Options, ReadsEveryFlagInBothForms) {
    // --key appears once in each form, so the keys must add up in order instead of the last one
    // winning. The joined form has two equals signs: the first ends the flag name and the second
    // parts the key from its label Bob.
    const auto options =
        parse_options({"--port", "8787", "--key", prefix + "one", "--key=" + prefix + "two=Bob",
                       "--pace-ms=15", "--rate-limit", "3", "--releases", ".", "--test-routes",
                       "--balance", "0.25", "--prompt-limit", "100", "--threads", "64"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->port, 8787);
    ASSERT_EQ(options->keys.size(), 2u);
    EXPECT_EQ(options->keys[0].key, prefix + "one");
    // The first key came without a label, so it gets the default one, numbered 1.
    EXPECT_EQ(options->keys[0].label, "本地测试账号 1");
    EXPECT_EQ(options->keys[1].key, prefix + "two");
    EXPECT_EQ(options->keys[1].label, "Bob");
    EXPECT_EQ(options->pace_ms, 15u);
    EXPECT_EQ(options->rate_limit, 3u);
    EXPECT_EQ(options->releases, ".");
    EXPECT_TRUE(options->test_routes);
    EXPECT_DOUBLE_EQ(options->balance, 0.25);
    EXPECT_EQ(options->prompt_limit, 100u);
    EXPECT_EQ(options->threads, 64u);
}

struct BadCase {
    // Becomes the end of the test's name, so it must be unique in the suite and made of letters
    // and digits.
    const char* name;
    std::vector<std::string> args;
    const char* error_part;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithTheReason) {
    const auto options = parse_options(GetParam().args);
    ASSERT_FALSE(options);
    EXPECT_NE(options.error().find(GetParam().error_part), std::string::npos) << options.error();
}

// The values sit at the edges of what is accepted: 65536 is one above the largest port, 80x starts
// with a good number, and nan is a word that common number parsers take as a double.
INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(BadCase{"KeyWithoutPrefix", {"--key", "sk-123"}, "--key must begin with"},
                      BadCase{"KeyThatIsOnlyThePrefix", {"--key", prefix}, "--key must begin"},
                      BadCase{"KeyWithSpace", {"--key", prefix + "a b"}, "without spaces"},
                      BadCase{"PortTooLarge", {"--port", "65536"}, "--port needs a number"},
                      BadCase{"PortNotANumber", {"--port", "80x"}, "--port needs a number"},
                      BadCase{"NegativePace", {"--pace-ms", "-1"}, "--pace-ms needs a number"},
                      BadCase{"NegativeBalance", {"--balance", "-2"}, "--balance needs"},
                      BadCase{"BalanceNotANumber", {"--balance", "nan"}, "--balance needs"},
                      BadCase{"MissingValue", {"--rate-limit"}, "--rate-limit needs a value"},
                      BadCase{
                          "MissingFolder", {"--releases", "/no/such/folder"}, "existing folder"},
                      BadCase{"SwitchWithValue", {"--test-routes=1"}, "takes no value"},
                      BadCase{"Unknown", {"--verbose"}, "unknown option"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmere::service
