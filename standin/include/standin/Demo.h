#pragma once

#include "standin/Config.h"

#include <cstdint>
#include <optional>
#include <string>

// The demo database: one table of texts in several scripts, for trying Quillmark without a SQL
// Server at hand (standin-server --demo, scripts/start.sh).
namespace standin::demo {

inline constexpr const char* kLogin = "demo"; // its password is empty
inline constexpr const char* kDatabase = "demo";
inline constexpr const char* kTable = "Texts";
inline constexpr const char* kKey = "Id";
inline constexpr const char* kSource = "Source"; // nvarchar(max)
inline constexpr const char* kTarget = "Target"; // varbinary(max)
inline constexpr int kRows = 3000;

// The demo server's configuration: the demo login with its empty password, the demo database.
Config config();

// What row `id` (1 to kRows) holds in its source column; nullopt for the NULL row.
std::optional<std::u16string> source(int id);

// The demo login to a demo server on 127.0.0.1:`port`, through FreeTDS.
std::string connectionString(std::uint16_t port, const std::string& password = "");

// Creates the table and fills it, through the driver like any client.
void fill(std::uint16_t port);

// A short before/after of a few rows (the source text, the target's bytes in hex), as the demo
// prints it when it ends.
std::string report(std::uint16_t port);

} // namespace standin::demo
