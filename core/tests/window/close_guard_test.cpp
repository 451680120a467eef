/*
 * Plays sequences of events against a CloseGuard and checks the step it answers to each one. A row
 * of the table holds a label and its events in order; apply turns an event into a call of request,
 * answer or expire, and the test compares the result with the expected step. A row gets a fresh
 * guard, so state carries over between the events of one row and never between rows. The order
 * inside a row is therefore part of what is tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "window/close_guard.h"

namespace quillmere {
namespace {

using Step = CloseGuard::Step;

// One thing that happens to the guard, and the step it must answer.
struct Event {
    // The two closes differ only in the flag given to request. saved and failed both go to answer,
    // without and with an error text.
    enum Kind { close_idle, close_streaming, saved, failed, bound } kind;
    Step expected;
};

struct GuardCase {
    // Also used as the test name's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    std::string label;
    std::vector<Event> events;
    friend std::ostream& operator<<(std::ostream& os, const GuardCase& c) { return os << c.label; }
};

Step apply(CloseGuard& guard, Event::Kind kind) {
    switch (kind) {
    case Event::close_idle:
        return guard.request(false);
    case Event::close_streaming:
        return guard.request(true);
    case Event::saved:
        return guard.answer(std::nullopt);
    case Event::failed:
        return guard.answer(std::string("保存失败：磁盘已满"));
    case Event::bound:
        return guard.expire();
    }
    return Step::none;
}

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, AnswersEachStepInTurn) {
    CloseGuard guard;
    const auto& events = GetParam().events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // EXPECT lets the rest of the row run after a mismatch, and the index tells which event
        // went wrong first.
        EXPECT_EQ(apply(guard, events[i].kind), events[i].expected) << "event " << i;
    }
}

// What expire answers depends on the request still open: after request(false) it is close, after
// request(true) it is report. In the third row a failed draft ends the first request with stay, so
// the streaming close starts a new one and the bound gives report.
INSTANTIATE_TEST_SUITE_P(
    Table, Guard,
    ::testing::Values(
        GuardCase{"no_run_asks_the_page_for_its_draft_then_closes",
                  {{Event::close_idle, Step::ask_page_for_draft}, {Event::saved, Step::close}}},
        GuardCase{"a_draft_not_written_in_time_closes_without_a_report",
                  {{Event::close_idle, Step::ask_page_for_draft},
                   {Event::bound, Step::close},
                   {Event::saved, Step::none}}},
        GuardCase{"a_run_after_a_draft_wait_is_reported_at_its_bound",
                  {{Event::close_idle, Step::ask_page_for_draft},
                   {Event::failed, Step::stay},
                   {Event::close_streaming, Step::ask_page},
                   {Event::bound, Step::report}}},
        GuardCase{"run_asks_the_page_then_closes_when_saved",
                  {{Event::close_streaming, Step::ask_page}, {Event::saved, Step::close}}},
        GuardCase{"a_failed_save_keeps_the_window_and_a_new_close_asks_again",
                  {{Event::close_streaming, Step::ask_page},
                   {Event::failed, Step::stay},
                   {Event::close_streaming, Step::ask_page},
                   {Event::saved, Step::close}}},
        GuardCase{"a_second_close_while_waiting_does_not_ask_twice",
                  {{Event::close_streaming, Step::ask_page},
                   {Event::close_streaming, Step::wait},
                   {Event::close_idle, Step::wait},
                   {Event::saved, Step::close}}},
        GuardCase{"the_bound_is_reported_once_and_a_late_answer_decides_nothing",
                  {{Event::close_streaming, Step::ask_page},
                   {Event::bound, Step::report},
                   {Event::bound, Step::none},
                   {Event::saved, Step::none}}},
        GuardCase{"an_answer_after_the_page_saved_does_not_close_again",
                  {{Event::close_streaming, Step::ask_page},
                   {Event::saved, Step::close},
                   {Event::failed, Step::none},
                   {Event::bound, Step::none}}},
        GuardCase{"an_unasked_answer_is_ignored", {{Event::saved, Step::none}}}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quillmere
