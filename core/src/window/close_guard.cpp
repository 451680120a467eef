#include "window/close_guard.h"

namespace quillmere {

CloseGuard::Step CloseGuard::request(bool streaming) {
    if (waiting_) {
        return Step::wait;
    }
    waiting_ = true;
    draft_only_ = !streaming;
    return streaming ? Step::ask_page : Step::ask_page_for_draft;
}

CloseGuard::Step CloseGuard::answer(const std::optional<std::string>& error) {
    // An answer after the bound was reported is too late to decide anything: the user has.
    if (!waiting_) {
        return Step::none;
    }
    waiting_ = false;
    return error ? Step::stay : Step::close;
}

CloseGuard::Step CloseGuard::expire() {
    if (!waiting_) {
        return Step::none;
    }
    waiting_ = false;
    // A page that cannot write its draft in time is not waited for: no run is lost.
    return draft_only_ ? Step::close : Step::report;
}

} // namespace quillmere
