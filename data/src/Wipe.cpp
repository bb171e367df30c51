#include "Wipe.h"

namespace quillmark::data {

void wipe(std::u16string& text) noexcept {
    volatile char16_t* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

} // namespace quillmark::data
