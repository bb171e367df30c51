#include "DriverMessage.h"

namespace quillmark::data {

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
