#pragma once

#include <string>

namespace quillmark::data {

// Whether the resolver finds no address for `host` (a name or a numeric address, UTF-8). Other
// failures of the lookup (no memory, a bad argument) say nothing about the name.
bool hostDoesNotResolve(const std::string& host);

} // namespace quillmark::data
