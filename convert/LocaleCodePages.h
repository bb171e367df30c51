#pragma once

#include <cstddef>
#include <iterator>

namespace quillmark::convert::tables {

struct LocaleCodePage {
    const char* name;
    unsigned codePage;
};

extern const LocaleCodePage kLocaleCodePages[];
extern const std::size_t kLocaleCodePageCount;

} // namespace quillmark::convert::tables
