#include "data/RowKey.h"

#include "convert/Utf8.h"

namespace quillmark::data {

std::string RowKey::shown() const {
    return text ? "'" + convert::toUtf8(*text) + "'" : std::to_string(value);
}

} // namespace quillmark::data
