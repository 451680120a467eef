#pragma once
// Whether the window may close now. A close (the window's button, Alt+F4, SIGTERM) during a
// run first asks the page to stop and save the run as its stop does; the window closes on the
// page's success, stays open on its failure, and reports when no answer came within the bound.
// With no run the page is asked too, to write what its draft has not saved yet (the last
// keystrokes before a pause); that is brief, and past its own bound the window closes anyway.
// The shell keeps the time and shows what it is told to; the decisions are made here.
#include <chrono>
#include <optional>
#include <string>

namespace quillmere {

class CloseGuard {
public:
    // How long the page has to stop and save before the close is reported as stuck.
    static constexpr std::chrono::seconds kBound{5};
    // How long the page has to write its draft when no run streams.
    static constexpr std::chrono::milliseconds kDraftBound{1500};

    enum class Step {
        close,              // close the window and quit
        ask_page,           // send "close-requested" and start the bound
        ask_page_for_draft, // send "close-requested" and start the draft's bound
        wait,               // an answer is awaited already
        stay,               // keep the window open (the page shows its error)
        report,             // the bound passed: tell the user the save did not finish
        none,               // nothing to do (an answer nobody waits for)
    };

    // A close is asked for; streaming says whether a run streams now.
    Step request(bool streaming);
    // The page answered: nullopt when saved, else its error.
    Step answer(const std::optional<std::string>& error);
    // The bound passed.
    Step expire();

    bool waiting() const { return waiting_; }

private:
    bool waiting_ = false;
    // What is awaited is only the draft: its bound passing closes the window.
    bool draft_only_ = false;
};

} // namespace quillmere
