#pragma once
// Misbehaving answers for the client's network tests, served under /test/ only when the service
// was started with --test-routes. docs/local-service.md has their table.
#include <httplib.h>

#include "server.h"

namespace quillmere::service {

void add_test_routes(httplib::Server& server, ServiceContext& ctx);

} // namespace quillmere::service
