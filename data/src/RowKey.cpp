#include "data/RowKey.h"

#include "text/Utf8.h"

namespace quillmark::data {

std::string RowKey::shown() const {
    return text ? "'" + text::toUtf8(*text) + "'" : std::to_string(value);
}

} // namespace quillmark::data
