#pragma once

#include <string>
#include <vector>

namespace quillmark::data {

// The names of the ODBC drivers the driver manager knows.
std::vector<std::u16string> installedDrivers();

} // namespace quillmark::data
