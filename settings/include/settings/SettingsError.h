#pragma once

#include <stdexcept>

namespace quillmark::settings {

// A settings file that cannot be read, or a stored value that cannot be taken where it must.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace quillmark::settings
