#include "window/close_guard.h"

namespace quillmere {

CloseGuard::Step CloseGuard::request(bool streaming) {
    if (waiting_) {
        return Step::wait;
    }
    if (!streaming) {
        return Step::close;
    }
    waiting_ = true;
    return Step::ask_page;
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
    return Step::report;
}

} // namespace quillmere
