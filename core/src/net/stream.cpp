#include "net/stream.h"

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "net/event_guard.h"
#include "net/text.h"

namespace quillmere {
namespace {

constexpr std::size_t kErrorBodyLimit = 400;
// Enough bytes for the code points of the error text; the rest of an error answer is not read.
constexpr std::size_t kErrorBodyBytes = 4 * kErrorBodyLimit;
constexpr std::size_t kPieceBytes = CURL_MAX_WRITE_SIZE;
// Only an upper bound: a wake-up or network activity ends each wait at once.
constexpr int kPollMilliseconds = 1000;

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// Keeps the transfer in the multi handle and the abort handle's waker pointed at it for as long
// as the stream runs. The waker owns the multi handle too, so an abort that races with the end
// of the stream never wakes a handle that is gone.
class Attachment {
public:
    Attachment(StreamAbort& abort, std::shared_ptr<CURLM> multi, CURL* easy)
        : abort_(abort), multi_(std::move(multi)), easy_(easy) {
        curl_multi_add_handle(multi_.get(), easy_);
        abort_.set_waker([multi = multi_] { curl_multi_wakeup(multi.get()); });
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() {
        abort_.set_waker({});
        curl_multi_remove_handle(multi_.get(), easy_);
    }

private:
    StreamAbort& abort_;
    std::shared_ptr<CURLM> multi_;
    CURL* easy_;
};

struct PumpResult {
    bool aborted = false;
    CURLcode result = CURLE_OK;
    std::string multi_failure; // the multi interface's own fault, when it had one
};

// Drives the transfer until it is done or aborted. After every pass over the network, `flush`
// forwards what that pass read; it answers false when the stream was aborted meanwhile.
template <class Flush> PumpResult pump(Transfer& transfer, StreamAbort& abort, Flush&& flush) {
    PumpResult out;
    std::shared_ptr<CURLM> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi) {
        out.multi_failure = curl_multi_strerror(CURLM_OUT_OF_MEMORY);
        return out;
    }
    Attachment attachment(abort, multi, transfer.handle());
    int running = 1;
    while (running != 0) {
        if (abort.aborted()) {
            out.aborted = true;
            return out;
        }
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            out.multi_failure = curl_multi_strerror(mc);
            return out;
        }
        if (!flush()) {
            out.aborted = true;
            return out;
        }
        if (running != 0) {
            mc = curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
            if (mc != CURLM_OK) {
                out.multi_failure = curl_multi_strerror(mc);
                return out;
            }
        }
    }
    // A listener that refused bytes because of an abort ends the transfer as a write error.
    out.aborted = abort.aborted();
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE) {
            out.result = msg->data.result;
        }
    }
    return out;
}

} // namespace

StreamOutcome run_stream(HttpClient client, const HttpRequest& request, const std::string& id,
                         StreamAbort& abort, EventSink& events) {
    Transfer transfer(std::move(client));
    Utf8StreamDecoder decoder;
    std::string error_body;
    EventGuard guard;
    std::optional<std::string> error;

    const auto emit_chunk = [&](const std::string& text) {
        if (abort.aborted()) {
            return false;
        }
        events.emit_chunk(id, text);
        return true;
    };

    // The bytes read since the last piece went out. libcurl reads at most kPieceBytes at a time
    // but hands a chunked body over frame by frame; gathering up to one read's worth keeps a
    // piece close to what one network read brought.
    std::string pending;
    const auto flush = [&] {
        if (pending.empty()) {
            return true;
        }
        std::string bytes;
        bytes.swap(pending);
        if (!is_success(transfer.status())) {
            error_body.append(bytes, 0,
                              kErrorBodyBytes - std::min(kErrorBodyBytes, error_body.size()));
            return true;
        }
        const std::string text = decoder.feed(bytes);
        return text.empty() || emit_chunk(text);
    };
    // A refusal ends the transfer as a write error; the guard's or the error body's own state
    // tells it from a failure of the network.
    const auto error_body_full = [&] {
        return !is_success(transfer.status()) && error_body.size() >= kErrorBodyBytes;
    };
    transfer.listen_to_body([&](std::string_view bytes) {
        if (error_body_full() || (is_success(transfer.status()) && !guard.admit(bytes))) {
            return false;
        }
        pending.append(bytes);
        return pending.size() < kPieceBytes || flush();
    });

    if (auto prepared = transfer.prepare(std::move(request)); !prepared) {
        error = "网络错误：" + prepared.error();
    } else {
        const PumpResult pumped = pump(transfer, abort, flush);
        if (pumped.aborted) {
            return StreamOutcome::aborted;
        }
        const bool failed = !pumped.multi_failure.empty() ||
                            (pumped.result != CURLE_OK && !guard.exceeded() && !error_body_full());
        const std::string description =
            pumped.multi_failure.empty() ? transfer.describe(pumped.result) : pumped.multi_failure;
        const int status = transfer.status();
        if (!transfer.head_received()) {
            error = "网络错误：" + (failed ? description : "no response");
        } else if (!is_success(status)) {
            // A failed read of an error answer still reports the status, with an empty text.
            const std::string text =
                failed ? std::string() : decode_body(error_body, transfer.content_type());
            error =
                "HTTP " + std::to_string(status) + "：" + cut_code_points(text, kErrorBodyLimit);
        } else {
            if (const std::string tail = decoder.finish(); !tail.empty() && !emit_chunk(tail)) {
                return StreamOutcome::aborted;
            }
            if (guard.exceeded()) {
                error = guard.error();
            } else if (failed) {
                error = "流中断：" + description;
            }
        }
    }
    if (abort.aborted()) {
        return StreamOutcome::aborted;
    }
    events.emit("sse-end", {{"id", id},
                            {"status", transfer.head_received() ? transfer.status() : 0},
                            {"error", error ? nlohmann::ordered_json(*error)
                                            : nlohmann::ordered_json(nullptr)}});
    return StreamOutcome::ended;
}

} // namespace quillmere
