// Starts a stand-in on 127.0.0.1, fills table t with ROWS rows whose source holds UNITS UTF-16
// units, prints the port on a line of its own and serves until its standard input closes.
//   run_bench_server ROWS UNITS
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "standin/Server.h"

namespace {

void check(SQLRETURN ret, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(ret) || ret == SQL_NO_DATA)
        return;
    SQLCHAR state[6], text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    std::cerr << what << ": " << text << "\n";
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: run_bench_server ROWS UNITS\n";
        return 2;
    }
    const long rows = std::stol(argv[1]);
    const long units = std::stol(argv[2]);

    standin::Config config;
    config.logins = {{"bench", "bench"}};
    config.databases = {"master", "bench"};
    standin::Server server(config);
    server.start();

    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(server.port()) +
                       ";TDS_Version=7.4;DATABASE=bench;UID=bench;PWD=bench";
    check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    char create[] = "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)";
    check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(create), SQL_NTS), SQL_HANDLE_STMT, stmt, "create");

    char insert[] = "INSERT INTO t (id, src) VALUES (?, ?)";
    check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(insert), SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
    std::vector<std::uint8_t> value(static_cast<std::size_t>(units) * 2);
    SQLINTEGER id = 0;
    SQLLEN idLength = 0, valueLength = static_cast<SQLLEN>(value.size());
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLength);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0x7FFFFFFF, 0, value.data(),
                     valueLength, &valueLength);
    for (id = 1; id <= rows; ++id) {
        for (std::size_t i = 0; i < value.size(); i += 2) {
            // Mostly ASCII with an accented letter now and then.
            value[i] = (i / 2) % 7 == 0 ? 0xE9 : static_cast<std::uint8_t>('a' + (id + i / 2) % 26);
            value[i + 1] = 0x00;
        }
        check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "insert");
        while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    std::cout << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
