#include "Text.h"

namespace quillmark::data {

void wipe(std::u16string& text) noexcept {
    volatile char16_t* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

std::u16string_view withoutPrefixes(std::u16string_view message) {
    while (!message.empty() && message.front() == u'[') {
        const auto close = message.find(u']');
        if (close == std::u16string_view::npos)
            break;
        message.remove_prefix(close + 1);
    }
    return message;
}

} // namespace quillmark::data
