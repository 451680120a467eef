// The bound on one event of a stream, over the ways its lines may end and arrive in pieces.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/event_guard.h"

namespace quillmere {
namespace {

struct GuardCase {
    std::string name;
    friend std::ostream& operator<<(std::ostream& os, const GuardCase& c) { return os << c.name; }
    std::vector<std::string> pieces; // as they arrive
    bool admitted;                   // every piece
};

class EventGuardCases : public ::testing::TestWithParam<GuardCase> {};

// A limit of 8 bytes per event, line ends not counted.
TEST_P(EventGuardCases, RefusesOnlyAnEventLongerThanTheLimit) {
    EventGuard guard(8);
    bool admitted = true;
    for (const std::string& piece : GetParam().pieces) {
        admitted = guard.admit(piece) && admitted;
    }
    EXPECT_EQ(admitted, GetParam().admitted);
    EXPECT_EQ(guard.exceeded(), !GetParam().admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventGuardCases,
    ::testing::Values(
        GuardCase{"exactly_the_limit", {"data:abc\n\n"}, true},
        GuardCase{"one_beyond", {"data:abcd\n\n"}, false},
        GuardCase{"events_of_the_limit_each", {"data:abc\n\ndata:abc\n\n"}, true},
        GuardCase{"two_lines_of_one_event", {"data:a\ndata:b\n\n"}, false},
        GuardCase{"crlf_blank_line_ends_it", {"data:abc\r\n\r\ndata:abc\r\n"}, true},
        GuardCase{"cr_blank_line_ends_it", {"data:abc\r\rdata:abc\r"}, true},
        GuardCase{"crlf_is_one_line_end", {"data\r\nabcde"}, false},
        GuardCase{"line_without_end_across_pieces", {"data:", "ab", "cd"}, false},
        GuardCase{"blank_line_split_across_pieces", {"data:abc\r", "\n", "\r\n", "x"}, true},
        // Runs longer than a step of the scan, with line ends at every place within one.
        GuardCase{"line_ends_anywhere_in_long_runs",
                  {"1234567\n\n12345678\r\n\r\n1\n\n12\r\r123\n\n1234\r\n\r\n12345678\n\n"},
                  true},
        GuardCase{"long_run_beyond_the_limit", {"123456789abcdefghijk\n\n"}, false},
        GuardCase{"multibyte_events_within_the_limit", {"雨夜\r\n\r\n雨夜\n\n雨\n\n"}, true},
        GuardCase{"multibyte_event_beyond_the_limit", {"雨夜\n\n雨夜雨\n\n"}, false}),
    [](const auto& info) { return info.param.name; });

TEST(EventGuard, SaysTheLimitInItsErrorText) {
    EXPECT_EQ(EventGuard().error(), "流中断：服务器的一条消息超过 1 MiB 仍未结束");
    EXPECT_EQ(EventGuard(64 * 1024).error(), "流中断：服务器的一条消息超过 64 KiB 仍未结束");
}

} // namespace
} // namespace quillmere
