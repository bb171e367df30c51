#pragma once
// What the tests of a run over the stand-in share, with or without the window: a stand-in server
// with the run's login and database, and a bare ODBC session to arrange tables and read back what
// a run wrote.

#include "OdbcClient.h"
#include "Utf16Le.h"
#include "standin/Server.h"
#include "standin/TestServer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline const std::string kLogin = "tester";
// Characters that mean something in a connection string, to show they reach the server intact.
inline const std::string kPassword = "S3c;r{e=t";
inline const std::string kDatabase = "work";

inline standin::Config standInConfig() {
    standin::Config config;
    config.logins = {{kLogin, kPassword}};
    config.databases = {"master", kDatabase};
    // A writer that waits on the reader shows up as an error instead of a hang.
    config.lockTimeout = std::chrono::milliseconds(3000);
    return config;
}

// The tests' stand-in with the run's login and database.
class StandIn : public standin::TestServer {
  public:
    explicit StandIn(standin::Config config = standInConfig())
        : standin::TestServer(std::move(config)) {}
};

// A session of its own to the stand-in, through the same driver, for arranging and checking; the
// stand-in's own ODBC helpers own the handles.
class Sql {
  public:
    explicit Sql(std::uint16_t port, const std::string& database = kDatabase)
        : connection_(standin::freeTdsConnectionString(port, kLogin, kPassword, database)) {
        exec("SET TEXTSIZE 2147483647"); // large values read back whole, as Microsoft's drivers
                                         // have them
    }

    void exec(const std::string& sql) { connection_.exec(sql); }

    // Runs `sql` with one parameter bound per value: an int, bytes (NULL when empty optional) or
    // text.
    using Param = std::variant<int, std::optional<Bytes>, std::u16string>;
    void execWith(const std::string& sql, const std::vector<Param>& params) {
        testsupport::odbc::Statement s(connection_);
        std::vector<SQLLEN> lengths(params.size());
        std::vector<int> ints(params.size());
        std::uint8_t none = 0;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto n = static_cast<SQLUSMALLINT>(i + 1);
            if (const int* v = std::get_if<int>(&params[i])) {
                ints[i] = *v;
                lengths[i] = 0;
                s.check(SQLBindParameter(s.handle(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                         0, 0, &ints[i], 0, &lengths[i]));
            } else if (const auto* t = std::get_if<std::u16string>(&params[i])) {
                lengths[i] = static_cast<SQLLEN>(t->size() * 2);
                s.check(SQLBindParameter(
                    s.handle(), n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0x3FFFFFFF, 0,
                    const_cast<char16_t*>(t->data()), lengths[i], &lengths[i]));
            } else {
                const auto& b = std::get<std::optional<Bytes>>(params[i]);
                lengths[i] = b ? static_cast<SQLLEN>(b->size()) : SQL_NULL_DATA;
                void* data = b && !b->empty() ? const_cast<std::uint8_t*>(b->data()) : &none;
                s.check(SQLBindParameter(s.handle(), n, SQL_PARAM_INPUT, SQL_C_BINARY,
                                         SQL_LONGVARBINARY, 0x7FFFFFFF, 0, data,
                                         lengths[i] > 0 ? lengths[i] : 0, &lengths[i]));
            }
        }
        s.exec(sql);
    }

    // The raw bytes of the first column of every row `sql` selects; NULL as an empty optional.
    std::vector<std::optional<Bytes>> column(const std::string& sql) {
        std::vector<std::optional<Bytes>> rows;
        for (const auto& row : connection_.query(sql)) {
            const std::optional<std::string>& value = row.at(0);
            rows.push_back(value ? std::optional<Bytes>(Bytes(value->begin(), value->end()))
                                 : std::nullopt);
        }
        return rows;
    }

    std::optional<Bytes> value(const std::string& sql) {
        auto rows = column(sql);
        if (rows.size() != 1)
            throw std::runtime_error("expected one row from: " + sql);
        return rows.front();
    }

  private:
    testsupport::odbc::Connection connection_;
};

} // namespace testsupport
