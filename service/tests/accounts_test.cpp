/*
 * Checks the rate limit, balances, run lists, daily usage and date text. Tests of Accounts build a
 * fresh one from keys, a starting balance, a request limit and a clock that moves only when the
 * test moves it, so the expected waits and sums are exact and no test sleeps.
 */
#include <gtest/gtest.h>

#include <string>

#include "accounts.h"
#include "clock.h"

namespace quillmere::service {
namespace {

using namespace std::chrono_literals;

// Accounts keeps reading this clock after construction, so a test must declare the clock first and
// let it outlive the accounts.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    void advance(std::chrono::milliseconds span) { now_ += span; }
    void set(TimePoint t) { now_ = t; }

private:
    TimePoint now_ = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + 9h;
};

// The cost comes from run_cost(), so a record agrees with the price rule; the id is the same for
// each run unless the test sets one.
RunRecord run_at(TimePoint ts, std::size_t prompt, std::size_t completion) {
    return {"req", ts, "m", prompt, completion, run_cost(prompt, completion), "stop"};
}

TEST(RateLimit, RefusesBeyondTheWindowAndNamesTheWait) {
    ManualClock clock;
    Accounts accounts({{"qm-a", "A"}, {"qm-b", "B"}}, 0, 2, clock);
    // An empty result means admitted; a value is the number of seconds to wait.
    EXPECT_FALSE(accounts.admit("qm-a"));
    clock.advance(10s);
    EXPECT_FALSE(accounts.admit("qm-a"));
    clock.advance(500ms);
    // The oldest request leaves the window 49.5 s from now: the wait rounds up.
    EXPECT_EQ(accounts.admit("qm-a"), 50);
    EXPECT_FALSE(accounts.admit("qm-b")) << "every key has its own window";
    clock.advance(49500ms);
    // 60 s after the first request its place is free again. Had the refused one at 10.5 s been
    // counted, the window would still hold two and this would fail.
    EXPECT_FALSE(accounts.admit("qm-a")) << "refused requests must not count";
    // The window now holds the requests of 10 s and 60 s; the older one leaves at 70 s, hence 10.
    EXPECT_EQ(accounts.admit("qm-a"), 10);
}

TEST(RateLimit, NeverRefusesWhenOff) {
    ManualClock clock;
    // A limit of 0 turns the check off.
    Accounts accounts({{"qm-a", "A"}}, 0, 0, clock);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(accounts.admit("qm-a"));
    }
}

TEST(Accounts, ChargesRunsAndListsThemNewestFirst) {
    ManualClock clock;
    Accounts accounts({{"qm-a", "A"}, {"qm-b", "B"}}, 5'000'000, 0, clock);
    for (std::size_t i = 1; i <= 3; ++i) {
        RunRecord run = run_at(clock.now(), 100 * i, 10 * i);
        run.id = "req-" + std::to_string(i);
        accounts.record("qm-a", run);
        clock.advance(1s);
    }
    // The three runs cost 140, 280 and 420, which fits 1 per prompt token and 4 per completion
    // token: 100 + 4 * 10 = 140.
    EXPECT_EQ(accounts.find("qm-a")->balance, 5'000'000 - (140 + 280 + 420));
    EXPECT_EQ(accounts.find("qm-b")->balance, 5'000'000);
    const auto recent = accounts.recent("qm-a", 2);
    // Fatal on failure, because the lines below index the list.
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].id, "req-3");
    EXPECT_EQ(recent[1].id, "req-2");
    EXPECT_TRUE(accounts.recent("qm-b", 30).empty());
    EXPECT_FALSE(accounts.find("qm-unknown"));
}

TEST(Accounts, SumsUsagePerUtcDayWithinTheRange) {
    ManualClock clock;
    Accounts accounts({{"qm-a", "A"}}, 5'000'000, 0, clock);
    const auto day = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7};
    accounts.record("qm-a", run_at(day - 1s, 1, 1));           // 6 March, last second
    accounts.record("qm-a", run_at(day, 10, 1));               // 7 March, first second
    accounts.record("qm-a", run_at(day + 23h + 59min, 20, 2)); // 7 March
    accounts.record("qm-a", run_at(day + 24h, 30, 3));         // 8 March
    // Both ends of the range are inclusive: from day to day covers the whole of 7 March, so the
    // second and third runs count, 10 + 20 prompt and 1 + 2 completion tokens.
    const auto usage = accounts.usage("qm-a", day, day);
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].day, day);
    EXPECT_EQ(usage[0].totals.requests, 2u);
    EXPECT_EQ(usage[0].totals.prompt_tokens, 30u);
    EXPECT_EQ(usage[0].totals.completion_tokens, 3u);
    EXPECT_EQ(usage[0].totals.cost, run_cost(30, 3));
    EXPECT_EQ(accounts.usage("qm-a", day - std::chrono::days(1), day + std::chrono::days(1)).size(),
              3u);
}

struct DayCase {
    const char* name;
    const char* text;
    bool valid;
};

class DayText : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayText, ParsesOnlyRealDates) {
    EXPECT_EQ(parse_day(GetParam().text).has_value(), GetParam().valid);
}

// A full timestamp passes because it opens with a real date. The lambda turns the name field into
// the test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Clock, DayText,
                         ::testing::Values(DayCase{"Plain", "2026-03-07", true},
                                           DayCase{"LeapDay", "2024-02-29", true},
                                           DayCase{"NoLeapDay", "2026-02-29", false},
                                           DayCase{"DateTime", "2026-03-07T23:59:59Z", true},
                                           DayCase{"Unpadded", "2026-3-7", false},
                                           DayCase{"Month13", "2026-13-01", false},
                                           DayCase{"Words", "yesterday", false},
                                           DayCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, WritesRfc3339InUtcWithMilliseconds) {
    // The 42 ms must come out as three digits, 042, and parse_day() must read the day back from
    // the full text.
    const auto t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + 9h + 5min + 7s + 42ms;
    EXPECT_EQ(rfc3339(t), "2026-03-07T09:05:07.042Z");
    EXPECT_EQ(parse_day(rfc3339(t)), std::chrono::sys_days{std::chrono::year{2026} / 3 / 7});
}

} // namespace
} // namespace quillmere::service
