#pragma once
// The service's API under /v1: account, models, tokenizer, usage, history and the stream.
#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

#include "server.h"

namespace quillmere::service {

void add_api_routes(httplib::Server& server, ServiceContext& ctx);

// The prompt the model is given, in the client's layout of the three inputs; its token count is
// the `prompt_tokens` of both /v1/tokenize and /v1/continue.
std::string prompt_text(std::string_view p1, std::string_view p2, std::string_view skel);

} // namespace quillmere::service
