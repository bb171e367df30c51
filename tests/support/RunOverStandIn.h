#pragma once
// A run without the window over the data layer, against the stand-in of StandInSql.h: the
// connection set the way every Start sets it, and the rows converted under the system's code page.

#include "DataLogin.h"
#include "StandInSql.h"
#include "convert/AnsiCodePage.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "run/BatchedRun.h"

#include <exception>
#include <functional>
#include <string>

namespace testsupport {

// Never asks the run to stop; keeps the count of rows written and hands it to `afterRow` once
// for every row written.
class Counting final : public quillmark::run::BatchProgress {
  public:
    bool stopRequested() override { return false; }
    void advanced(const quillmark::run::BatchedRunReport& report) override {
        if (static_cast<int>(report.written) == written)
            return;
        written = static_cast<int>(report.written);
        if (afterRow)
            afterRow(written);
    }

    int written = 0;
    std::function<void(int)> afterRow;
};

// What a run is given, set on the connection the way every Start sets it: the server and the
// database each time, the login and password only for a SQL Server login.
struct Login {
    std::string server, database = kDatabase;
    quillmark::data::Authentication authentication = quillmark::data::Authentication::Server;
    std::string login = kLogin, password = kPassword;
    std::u16string table = u"t", key = u"id", source = u"src", target = u"dst";
};

// One connection for every run of a test, as the window keeps one.
class Runner {
  public:
    int run(const Login& l) {
        testsupport::setLogin(connection, l.server, l.database, l.login, l.password,
                              l.authentication);
        progress.written = 0;
        connection.connect();
        quillmark::run::BatchedRunReport report;
        quillmark::run::convertRows(connection, query, update, {l.table, l.key, l.source, l.target},
                                    quillmark::convert::systemAnsiCodePage(),
                                    quillmark::run::oneRowAtATime(), progress, report);
        return static_cast<int>(report.written);
    }
    // The message of what the run threw, "" when it ran through.
    std::string failure(const Login& l) {
        try {
            run(l);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    quillmark::data::Connection connection;
    quillmark::data::Query query{connection};
    quillmark::data::Statement update{connection};
    // The rows the last run wrote (also when it failed at a later row), told as a window is told.
    Counting progress;
};

} // namespace testsupport
