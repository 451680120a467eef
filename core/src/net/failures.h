#pragma once
// What a failed transfer means to a writer: one table from libcurl's failures to a plain cause
// and what to do, shown after the library's own text, which stays for the details.
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace quillmere {

// Put between the library's text and the plain explanation in every network error, so that the
// page can show them apart.
inline constexpr std::string_view kPlainMarker = "\n";

// The plain cause and advice for the failure, or empty for a failure the table does not know.
// proxy is the proxy in use ("" for none), as given: its host and port name the proxy.
std::string plain_network_failure(CURLcode code, std::string_view proxy);

// "127.0.0.1:1" of "http://user:secret@127.0.0.1:1/"; the text itself when it is no address.
std::string proxy_host_port(std::string_view proxy);

} // namespace quillmere
