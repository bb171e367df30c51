// Starts a stand-in on 127.0.0.1, fills table t with ROWS rows whose source holds UNITS UTF-16
// units, prints the port on a line of its own and serves until its standard input closes.
//   run_bench_server ROWS UNITS
#include "BenchTable.h"
#include "OdbcClient.h"
#include "standin/Server.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <vector>

namespace {

namespace odbc = testsupport::odbc;

void fillTable(std::uint16_t port, long rows, long units) {
    odbc::Connection connection(benchConnectionString(port));
    connection.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");

    odbc::Statement insert(connection);
    insert.check(SQLPrepare(
        insert.handle(),
        odbc::sqlText("INSERT INTO t (id, src) VALUES (?, CONVERT(nvarchar(max), ?))"), SQL_NTS));
    std::vector<std::uint8_t> value(static_cast<std::size_t>(units) * 2);
    SQLINTEGER id = 0;
    SQLLEN idLength = 0, valueLength = static_cast<SQLLEN>(value.size());
    insert.check(SQLBindParameter(insert.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                  0, &id, 0, &idLength));
    insert.check(SQLBindParameter(insert.handle(), 2, SQL_PARAM_INPUT, SQL_C_BINARY,
                                  SQL_LONGVARBINARY, 0x7FFFFFFF, 0, value.data(), valueLength,
                                  &valueLength));
    for (id = 1; id <= rows; ++id) {
        for (std::size_t i = 0; i < value.size(); i += 2) {
            // Mostly ASCII with an accented letter now and then.
            value[i] = (i / 2) % 7 == 0 ? 0xE9 : static_cast<std::uint8_t>('a' + (id + i / 2) % 26);
            value[i + 1] = 0x00;
        }
        SQLRETURN rc = SQLExecute(insert.handle());
        for (; rc != SQL_NO_DATA; rc = SQLMoreResults(insert.handle()))
            insert.check(rc);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: run_bench_server ROWS UNITS\n";
        return 2;
    }
    try {
        const long rows = std::stol(argv[1]);
        const long units = std::stol(argv[2]);

        standin::Config config;
        config.logins = {{kBenchLogin, kBenchLogin}};
        config.databases = {"master", kBenchDatabase};
        standin::Server server(config);
        server.start();
        fillTable(server.port(), rows, units);

        std::cout << server.port() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "requests") {
                std::cout << server.requests().size() << std::endl;
            } else if (line == "costs on" || line == "costs off") {
                server.setCosts(line == "costs on" ? standin::engineLikeCosts() : standin::Costs{});
                std::cout << "ok" << std::endl;
            } else if (line == "cursors on" || line == "cursors off") {
                server.setRefuseCursors(line == "cursors off");
                std::cout << "ok" << std::endl;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "run_bench_server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
