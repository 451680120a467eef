#pragma once
// The update manifest and the files it points to, served from a folder under /client/.
#include <string>

#include <httplib.h>

namespace quillmere::service {

// Serves every regular file below `dir` at /client/<relative path>. In the top-level
// "latest.json" the text {{origin}} becomes this server's origin (http://127.0.0.1:PORT), so a
// manifest can point at files of a server whose port is only known once it runs.
void add_release_routes(httplib::Server& server, const std::string& dir);

} // namespace quillmere::service
