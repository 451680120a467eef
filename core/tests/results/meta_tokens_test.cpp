/*
 * Holds the metadata scanner to the results of a full nlohmann::json parse. Two reference
 * functions build the expected values from the parsed tree: one for the token count, and one for
 * the whole summary, which calls the first. Tables of named documents cover the grammar and the
 * rules on which member counts, and a long run of random edits looks for disagreements the tables
 * do not foresee. A document that is invalid anywhere must give nothing, even when the wanted
 * members come before the error.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "results/listing.h"

namespace quillmere::results {
namespace {

// What a full parse of the document gives, for comparison with the scanner.
std::optional<std::uint64_t> parsed_tokens(std::string_view doc) {
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    // The null argument means no parser callback.
    const auto j = nlohmann::json::parse(doc.begin(), doc.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    // When a name is repeated in an object, the parsed tree keeps the last value, so this finds
    // the last "generation" and the scanner has to follow the same rule.
    const auto generation = j.find("generation");
    if (generation == j.end() || !generation->is_object()) {
        return std::nullopt;
    }
    const auto tokens = generation->find("completion_tokens");
    if (tokens == generation->end()) {
        return std::nullopt;
    }
    // The library stores an integer without a minus sign as unsigned if it fits in 64 bits. One
    // that does not fit, such as 18446744073709551616, becomes a floating-point number and falls
    // through to the null at the end.
    if (tokens->is_number_unsigned()) {
        return tokens->get<std::uint64_t>();
    }
    // Reached by integers written with a minus sign. -0 is stored as signed 0 and gives 0, while
    // -1 fails the comparison and gives null.
    if (tokens->is_number_integer() && tokens->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(tokens->get<std::int64_t>());
    }
    return std::nullopt;
}

// The label becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores. Null tokens stand both for an invalid document and for a valid
// one without a usable count.
struct DocCase {
    std::string label;
    std::string doc;
    std::optional<std::uint64_t> tokens;
};

class TokensOfDocument : public ::testing::TestWithParam<DocCase> {};

TEST_P(TokensOfDocument, MatchAFullParse) {
    const auto& c = GetParam();
    // The scanner and the reference are both held to the expected value in the row, so a mistake
    // in the reference cannot hide behind a matching one in the scanner.
    EXPECT_EQ(completion_tokens(c.doc), c.tokens) << c.doc;
    EXPECT_EQ(parsed_tokens(c.doc), c.tokens) << c.doc;
}

// Every row carries the tokens 7, so a row that must be refused shows as null.
std::string with_value(const std::string& value) {
    // The value goes in as raw text, without quotes or escaping, so a caller can pass broken JSON.
    // with_value("01") gives a document whose only error is the number after "x".
    return R"({"generation": {"completion_tokens": 7}, "x": )" + value + "}";
}

// Numbers need the most care here. 1e-400 is too small for a double but counts as zero, so its
// document stays valid and gives 7. 1e400 is too large and makes the whole document invalid, as
// does a 1 followed by 400 zeros. A token count of 18446744073709551616 is one past the 64-bit
// maximum: the document is valid, but there is no count to report. Strings must be valid UTF-8
// with paired surrogate escapes, and a leading byte order mark is skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, TokensOfDocument,
    ::testing::Values(
        DocCase{"escaped_key", R"({"gener\u0061tion": {"completion_\u0074okens": 5}})", 5},
        DocCase{"white_space_everywhere",
                " \r\n\t{ \"generation\" :\n{ \"completion_tokens\"\t: "
                "9 } } \n",
                9},
        DocCase{"byte_order_mark", "\xEF\xBB\xBF{\"generation\": {\"completion_tokens\": 4}}", 4},
        DocCase{"minus_zero", R"({"generation": {"completion_tokens": -0}})", 0},
        DocCase{"too_big_for_64_bits",
                R"({"generation": {"completion_tokens": 18446744073709551616}})", std::nullopt},
        DocCase{"escapes", with_value(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"), 7},
        DocCase{"utf8_text", with_value("\"中文😀\""), 7},
        DocCase{"nested", with_value(R"([{"a": [[], {}, null, true, false]}, -1.5e-3])"), 7},
        DocCase{"tiny_number_is_zero", with_value("1e-400"), 7},
        DocCase{"number_overflow", with_value("1e400"), std::nullopt},
        DocCase{"long_integer_overflow", with_value("1" + std::string(400, '0')), std::nullopt},
        DocCase{"negative_overflow", with_value("-1" + std::string(400, '0') + ".5"), std::nullopt},
        DocCase{"leading_zero", with_value("01"), std::nullopt},
        DocCase{"bare_point", with_value("1."), std::nullopt},
        DocCase{"point_first", with_value(".5"), std::nullopt},
        DocCase{"plus_sign", with_value("+1"), std::nullopt},
        DocCase{"empty_exponent", with_value("1e"), std::nullopt},
        DocCase{"trailing_comma", with_value("[1,]"), std::nullopt},
        DocCase{"missing_colon", R"({"generation" {"completion_tokens": 7}})", std::nullopt},
        DocCase{"single_quotes", with_value("'a'"), std::nullopt},
        DocCase{"control_in_string", with_value("\"a\tb\""), std::nullopt},
        DocCase{"bad_escape", with_value(R"("\x41")"), std::nullopt},
        DocCase{"short_unicode_escape", with_value(R"("\u12")"), std::nullopt},
        DocCase{"lone_high_surrogate", with_value(R"("\ud83d")"), std::nullopt},
        DocCase{"lone_low_surrogate", with_value(R"("\ude00")"), std::nullopt},
        DocCase{"overlong_utf8", with_value("\"\xC0\xAF\""), std::nullopt},
        DocCase{"unterminated_string", R"({"generation": {"completion_tokens": 7}, "x": "a)",
                std::nullopt},
        DocCase{"unclosed_object", R"({"generation": {"completion_tokens": 7})", std::nullopt},
        DocCase{"two_documents", with_value("1") + " {}", std::nullopt},
        DocCase{"comment", with_value("1 /* c */"), std::nullopt},
        DocCase{"literal_cut", with_value("tru"), std::nullopt},
        DocCase{"not_a_number", with_value("NaN"), std::nullopt}),
    [](const auto& info) { return info.param.label; });

// Random edits of valid documents, compared with a full parse: the scanner must agree on
// every one, valid or not. Bytes are drawn from what matters to the grammar.
TEST(TokensOfDocument, AgreeWithAFullParseOnRandomEdits) {
    // Before any edit the seeds give 1234, 6, null and null. The second repeats "generation", so
    // the later 6 wins over 5. The third has an array at the top, and the fourth holds its count
    // one level too deep beside a "generation" that is an array.
    const std::string seeds[] = {
        R"({"schema": "quillmere.result/1", "generation": {"prompt_tokens": 10, )"
        R"("completion_tokens": 1234, "cost_usd": 0.25, "finish": "stop"}, "params": )"
        R"({"p1": "第一章\n\"引\"", "skel": "【】\u3000"}})",
        R"({"generation": {"completion_tokens": 5, "x": [1, -2.5e3, true, null]}, )"
        R"("generation": {"completion_tokens": 6}})",
        R"([{"generation": {"completion_tokens": 1}}, "\ud83d\ude00"])",
        R"({"a": {"generation": {"completion_tokens": 2}}, "generation": [0]})",
    };
    // Besides single grammar characters there are halves of a surrogate pair, a whole Chinese
    // character, a byte that never occurs in UTF-8, a control character, the two names looked for
    // and two numbers beyond their ranges.
    const std::string pieces[] = {"{",          "}",
                                  "[",          "]",
                                  "\"",         ":",
                                  ",",          "\\",
                                  " ",          "-",
                                  "+",          ".",
                                  "e",          "0",
                                  "1",          "9",
                                  "t",          "f",
                                  "n",          "u",
                                  "\\u",        "\\ud83d",
                                  "\\ude00",    "\xe4\xb8\xad",
                                  "\xff",       "\x01",
                                  "generation", "completion_tokens",
                                  "1e400",      "18446744073709551616"};
    // The fixed seed and the plain remainders below make each run produce the same documents with
    // any standard library, so a failure can be repeated. Library distributions do not promise
    // that.
    std::mt19937 random(20260307);
    int disagreements = 0;
    int valid = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string doc = seeds[random() % std::size(seeds)];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which std::string still accepts: an insert or
            // replace there appends and an erase removes nothing. Positions count bytes, so an
            // edit can also cut a multi-byte character in two.
            const std::size_t at = random() % (doc.size() + 1);
            const std::string& piece = pieces[random() % std::size(pieces)];
            switch (random() % 3) {
            case 0:
                doc.insert(at, piece);
                break;
            case 1:
                doc.erase(at, 1 + random() % 3);
                break;
            default:
                doc.replace(at, 1, piece);
                break;
            }
        }
        const auto expected = parsed_tokens(doc);
        // Counts the documents that yield a token count, not all the valid ones.
        valid += expected.has_value();
        // The increment runs only when the results differ. Every disagreement is counted, but only
        // the first five are printed.
        if (completion_tokens(doc) != expected && ++disagreements <= 5) {
            ADD_FAILURE() << "disagree on: " << doc;
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(valid, 1000); // the edits leave enough documents valid to compare values too
}

} // namespace
} // namespace quillmere::results

namespace quillmere::results {
namespace {

// What a full parse says of the members the listing shows besides the tokens.
MetadataSummary parsed_summary(std::string_view doc) {
    // Also the answer for a document that does not parse or is not an object: a summary with
    // nothing set, whatever members came before the error.
    MetadataSummary s;
    const auto j = nlohmann::json::parse(doc.begin(), doc.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return s;
    }
    // A member that is missing and one that is not a string both give null, so "finish": 1 reads
    // the same as no "finish" at all.
    const auto text_at = [](const nlohmann::json& object, const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                     : std::nullopt;
    };
    s.tokens = parsed_tokens(doc);
    if (const auto g = j.find("generation"); g != j.end() && g->is_object()) {
        s.finish = text_at(*g, "finish");
        // Only a real boolean counts; the string "true" leaves the member at its default.
        if (const auto t = g->find("truncated"); t != g->end() && t->is_boolean()) {
            s.truncated = t->get<bool>();
        }
    }
    if (const auto p = j.find("params"); p != j.end() && p->is_object()) {
        s.skel = text_at(*p, "skel");
    }
    if (const auto r = j.find("rewrite"); r != j.end() && r->is_object()) {
        s.rewrite_kind = text_at(*r, "kind");
    }
    // The tree is const here, and the const operator[] must not be used with a name that is
    // absent, so contains has to come first. An empty object is enough to set the flag; an array
    // or a number is not.
    s.merged = j.contains("merged") && j["merged"].is_object();
    s.self_test = j.contains("self_test") && j["self_test"].is_object();
    s.own_title = text_at(j, "own_title");
    return s;
}

// Carries no expected values: they are worked out by parsed_summary, so a new row needs only a
// label and a document.
struct SummaryCase {
    std::string label;
    std::string doc;
};

class SummaryOfDocument : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryOfDocument, MatchesAFullParse) {
    const std::string& doc = GetParam().doc;
    const MetadataSummary scanned = scan_metadata(doc);
    const MetadataSummary parsed = parsed_summary(doc);
    EXPECT_EQ(scanned.tokens, parsed.tokens) << doc;
    EXPECT_EQ(scanned.finish, parsed.finish) << doc;
    EXPECT_EQ(scanned.truncated, parsed.truncated) << doc;
    // The scan keeps the skeleton only up to its first line that counts.
    EXPECT_EQ(scanned.skel.has_value(), parsed.skel.has_value()) << doc;
    // An empty text is a prefix of anything, so the prefix check alone would accept a scan that
    // stopped too early. Comparing the first skeleton line shows that enough was kept.
    if (scanned.skel && parsed.skel) {
        EXPECT_TRUE(parsed.skel->starts_with(*scanned.skel)) << doc;
        EXPECT_EQ(first_skeleton_line(*scanned.skel), first_skeleton_line(*parsed.skel)) << doc;
    }
    EXPECT_EQ(scanned.rewrite_kind, parsed.rewrite_kind) << doc;
    EXPECT_EQ(scanned.merged, parsed.merged) << doc;
    EXPECT_EQ(scanned.self_test, parsed.self_test) << doc;
    EXPECT_EQ(scanned.own_title, parsed.own_title) << doc;
}

// Most rows settle which member counts when names repeat or sit at another depth. In
// later_generation_replaces the second object replaces the first as a whole, so "finish" and
// "truncated" are gone and only the 2 tokens remain. In merged_replaced_by_a_later_scalar the
// final 0 clears the flag the earlier object had set. Line breaks inside the raw strings fall
// between JSON tokens, where they are plain white space.
INSTANTIATE_TEST_SUITE_P(
    Table, SummaryOfDocument,
    ::testing::Values(
        SummaryCase{"whole",
                    R"({"params": {"skel": "骨架：\n\n# 第一章\n【】"}, "generation": {"finish":
            "stop", "truncated": false}, "rewrite": {"kind": "gap"}, "merged": {}, "self_test": {},
            "own_title": "名"})"},
        SummaryCase{"later_generation_replaces", R"({"generation": {"finish": "stop", "truncated":
            true}, "generation": {"completion_tokens": 2}})"},
        SummaryCase{"later_member_inside_wins",
                    R"({"generation": {"finish": "a", "finish": "b"}})"},
        SummaryCase{"same_names_deeper_do_not_count", R"({"x": {"generation": {"finish": "a"}},
            "generation": {"x": {"finish": "b", "truncated": true}}, "y": {"own_title": "t"}})"},
        SummaryCase{"arrays_are_not_objects", R"({"generation": [{"finish": "a"}], "merged": [],
            "rewrite": ["kind"], "params": ["skel"]})"},
        SummaryCase{"escaped_names_and_values", R"({"own_\u0074itle": "\u96e8\n", "rewrite":
            {"kin\u0064": "continue"}})"},
        SummaryCase{"mistyped", R"({"generation": {"finish": 1, "truncated": "true"}, "own_title":
            null, "merged": 1, "self_test": "yes"})"},
        SummaryCase{"merged_replaced_by_a_later_scalar", R"({"merged": {}, "merged": 0})"},
        SummaryCase{"invalid_after_the_members",
                    R"({"own_title": "t", "generation": {"finish": "x"}, )"},
        SummaryCase{"top_level_array", R"([{"own_title": "t"}])"}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere::results
