#pragma once
// Request headers as the page gives them: name → value, both texts.
#include <map>
#include <string>

namespace quillmere {

using Headers = std::map<std::string, std::string>;

} // namespace quillmere
