/*
 * Carries out the page's network commands. Both kinds of request check the address and build a
 * client first, and come back with an error text if either fails. A one-shot request then blocks
 * until its transfer ends and answers with a status and decoded body; a stream registers its id
 * and blocks in run_stream, sending its data as events. The registries in the shared state are
 * what let another thread stop either one.
 */
#include "net/commands.h"

#include <memory>

#include "net/http_client.h"
#include "net/stream.h"
#include "net/text.h"

namespace quillmere {
namespace {

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    // Whole units, rounded down: 65536 bytes give "64 KiB", and one and a half MiB gives "1 MiB".
    return bytes >= kMiB ? std::to_string(bytes / kMiB) + " MiB"
                         : std::to_string(bytes / 1024) + " KiB";
}

} // namespace

std::expected<HttpResponse, std::string> http_request(const HttpRequestArgs& args,
                                                      const SystemProxySource& system,
                                                      std::size_t body_limit,
                                                      const StreamAbort* stop) {
    if (auto valid = validate_target_url(args.url); !valid) {
        return std::unexpected(std::move(valid).error());
    }
    auto client = build_http_client(kRequestTimeoutSeconds, args.proxy, system);
    if (!client) {
        return std::unexpected(std::move(client).error());
    }
    auto method = normalize_method(args.method);
    if (!method) {
        return std::unexpected("不支持的HTTP方法：" + args.method);
    }
    Transfer transfer(std::move(*client));
    if (auto prepared = transfer.prepare({*method, args.url, args.headers, args.body}); !prepared) {
        return std::unexpected("网络错误：" + prepared.error());
    }
    // Two limits are handed over because the status, which decides between them, is known only
    // once the answer arrives.
    transfer.limit_body(body_limit, kErrorBodyLimit);
    if (stop != nullptr) {
        if (auto stoppable = transfer.stop_on(*stop); !stoppable) {
            return std::unexpected("网络错误：" + stoppable.error());
        }
    }
    const CURLcode rc = curl_easy_perform(transfer.handle());
    // Tested before rc, since a stopped transfer can also end with a curl error, which would then
    // be reported as a network fault. An answer that was complete when the abort came is dropped
    // too.
    if (stop != nullptr && stop->aborted()) {
        return std::unexpected(std::string("请求已被同一地址的新请求取代"));
    }
    const bool success = transfer.status() >= 200 && transfer.status() <= 299;
    // A cut body is settled before rc is looked at: a success with part of its text missing must
    // not pass for a whole answer, while an error status keeps its first part.
    if (transfer.body_cut() && success) {
        return std::unexpected("响应过大：超过 " + size_text(body_limit));
    }
    if (transfer.body_cut()) {
        // The first part of an error answer says all it has to.
        return HttpResponse{transfer.status(),
                            decode_body(transfer.take_body(), transfer.content_type())};
    }
    // The text tells the two phases apart: without a response head the request itself failed, with
    // one the reading of the body did.
    if (rc != CURLE_OK || !transfer.head_received()) {
        return std::unexpected((transfer.head_received() ? "读取响应失败：" : "网络错误：") +
                               transfer.describe(rc));
    }
    return HttpResponse{transfer.status(),
                        decode_body(transfer.take_body(), transfer.content_type())};
}

std::expected<HttpResponse, std::string> http_request(const HttpRequestArgs& args,
                                                      RequestRegistry& outstanding,
                                                      const SystemProxySource& system) {
    // Members are initialised in the order they are declared, so registry and kind must stay above
    // stop, whose initialiser uses both. The destructor takes the request off the registry on
    // every way out.
    struct Entry {
        RequestRegistry& registry;
        const std::string kind;
        const std::shared_ptr<StreamAbort> stop = registry.enter(kind);
        ~Entry() { registry.leave(kind, stop); }
    } entry{outstanding, to_upper(args.method) + " " + args.url};
    // The raw pointer stays valid for the whole call: entry holds its own share of the handle,
    // even after a newer request has pushed it out of the registry.
    return http_request(args, system, kResponseBodyLimit, entry.stop.get());
}

std::expected<void, std::string> stream_sse(const StreamSseArgs& args, AppState& state,
                                            EventSink& events, const SystemProxySource& system) {
    if (auto valid = validate_target_url(args.url); !valid) {
        return std::unexpected(std::move(valid).error());
    }
    auto client = build_http_client(kStreamTimeoutSeconds, args.proxy, system);
    if (!client) {
        return std::unexpected(std::move(client).error());
    }
    // Registered before the request starts, so a cancel can never slip in unnoticed between
    // the start and the registration.
    Registration registration(state.streams, args.id, TaskKind::stream);
    // Only a search holding the id leads here; an earlier stream with the same id is replaced and
    // runs on, no longer reachable by a cancel.
    if (!registration.accepted()) {
        return std::unexpected(std::string("流任务失败：任务号已被一个搜索使用"));
    }
    const StreamOutcome outcome =
        run_stream(std::move(*client), {"POST", args.url, args.headers, args.body}, args.id,
                   registration.handle(), events);
    // Any other outcome counts as success for the caller.
    if (outcome == StreamOutcome::aborted) {
        return std::unexpected("流任务失败：任务已取消");
    }
    return {};
}

std::expected<void, std::string> stream_cancel(const StreamCancelArgs& args, AppState& state) {
    // Taking removes the entry, but the shared pointer keeps the handle alive if the stream ends
    // at the same moment. With nothing under the id, take remembers it for a search still to come,
    // and the answer is success all the same.
    if (auto handle = state.streams.take(args.id)) {
        handle->abort();
    }
    return {};
}

} // namespace quillmere
