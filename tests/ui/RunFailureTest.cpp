// Each way a run can fail: one error box with the server's or the layer's words, and what stays
// written.
#include "RunSupport.h"

#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

using namespace runtest;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

class RunFailure : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.server.port()};
    RunWindow window;

    // The one box a failed run shows, checked for its fixed parts; returns its text without the
    // prefix.
    std::string onlyError() {
        EXPECT_EQ(window.boxes.size(), 1u);
        if (window.boxes.empty())
            return {};
        const Box& box = window.boxes.front();
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.okOnly);
        EXPECT_EQ(box.format, Qt::PlainText)
            << "server messages and typed names are never read as markup";
        EXPECT_EQ(box.buttons, 1);
        EXPECT_EQ(box.startCaption, "&Stop"); // shown before the window goes back to idle
        EXPECT_THAT(box.text.toStdString(), StartsWith("Error connecting to server: "));
        EXPECT_EQ(window.form.btnStart->text(), "&Start");
        EXPECT_TRUE(window.form.btnClose->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        return box.text.toStdString().substr(std::string("Error connecting to server: ").size());
    }

    std::optional<Bytes> target(int id, const std::string& table = "t") {
        return sql.value("SELECT dst FROM " + table + " WHERE id = " + std::to_string(id));
    }
};

} // namespace

TEST_F(RunFailure, UnreachableServer) {
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtServer->setText("127.0.0.1,1");
    window.start();
    const std::string message = onlyError();
    EXPECT_THAT(message, HasSubstr("Unable to connect"));
    EXPECT_THAT(message, Not(StartsWith("[")));
    EXPECT_EQ(window.status(), "");
}

TEST_F(RunFailure, LoginRefusedShowsTheServersMessagesJoinedByCrLf) {
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtPW->setText("wrong");
    window.start();
    const std::string message = onlyError();
    EXPECT_THAT(message, HasSubstr("Login failed for user 'tester'."));
    EXPECT_THAT(message, HasSubstr("\r\n"));
    EXPECT_THAT(message, Not(HasSubstr("[FreeTDS]")));
    EXPECT_THAT(message, Not(HasSubstr("wrong")));
    EXPECT_EQ(window.status(), "");
}

TEST_F(RunFailure, NoSuchDatabase) {
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtDB->setText("nowhere");
    window.start();
    EXPECT_THAT(onlyError(), HasSubstr("nowhere"));
    EXPECT_EQ(window.status(), "");
}

TEST_F(RunFailure, WrongTableOrColumnNames) {
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {1, std::u16string(u"a")});
    struct Case {
        QString table, key, source, target, mentioned;
    };
    const std::vector<Case> cases = {
        {"nosuch", "id", "src", "dst", "nosuch"},
        {"t", "nokey", "src", "dst", "nokey"},
        {"t", "id", "nosrc", "dst", "nosrc"},
        {"t", "id", "src", "nodst", "nodst"},
    };
    for (const auto& c : cases) {
        window.boxes.clear();
        window.fill(server, c.table, c.key, c.source, c.target);
        window.start();
        EXPECT_THAT(onlyError(), HasSubstr(c.mentioned.toStdString()));
        EXPECT_EQ(window.status(), "Connected to database...");
    }
    EXPECT_EQ(target(1), std::nullopt);
}

TEST_F(RunFailure, MarkupInANameIsShownAsTyped) {
    window.fill(server, "<b>bold</b>&amp;<i>it</i>", "id", "src", "dst");
    window.start();
    EXPECT_EQ(onlyError(), "Invalid object name '<b>bold</b>&amp;<i>it</i>'.");
}

TEST_F(RunFailure, SourceThatIsNoLargeObjectIsAnInvalidTypecast) {
    for (const std::string type :
         {"nvarchar(50)", "varchar(50)", "varbinary(50)", "int", "uniqueidentifier", "float"}) {
        window.boxes.clear();
        const std::string table = "t_" + type.substr(0, type.find('('));
        sql.exec("CREATE TABLE " + table + " (id int PRIMARY KEY, src " + type +
                 " NULL, dst varbinary(max) NULL)");
        sql.exec("INSERT INTO " + table + " (id, src) VALUES (1, NULL)");
        window.fill(server, QString::fromStdString(table), "id", "src", "dst");
        window.start();
        EXPECT_EQ(onlyError(), "Invalid class typecast") << type;
        EXPECT_EQ(window.status(), "Connected to database...") << type;
    }
}

// A key that no 32-bit integer can carry ends the run at its row; no UPDATE runs with another key.
TEST_F(RunFailure, KeysOutsideTheIntegerRangeOrNullEndTheRunAtTheirRow) {
    struct Case {
        std::string badKey; // as SQL literal, the third row
        std::string message;
    };
    const std::vector<Case> cases = {
        {"3000000000", "'3000000000' is not a valid integer value"},
        {"-2147483649", "'-2147483649' is not a valid integer value"},
        {"NULL", "A row has a NULL key; no row can be written by a NULL key"},
    };
    int n = 0;
    for (const auto& c : cases) {
        window.boxes.clear();
        const std::string table = "k" + std::to_string(++n);
        sql.exec("CREATE TABLE " + table +
                 " (id bigint NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (1, ?)", {std::u16string(u"a")});
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (2, ?)", {std::u16string(u"b")});
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (" + c.badKey + ", ?)",
                     {std::u16string(u"c")});
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (4, ?)", {std::u16string(u"d")});
        window.fill(server, QString::fromStdString(table), "id", "src", "dst");
        window.start();
        EXPECT_EQ(onlyError(), c.message) << table;
        EXPECT_EQ(window.status(), "Processed 2 items...") << table;
        const auto written = sql.column("SELECT dst FROM " + table);
        ASSERT_EQ(written.size(), 4u);
        EXPECT_EQ(written[0], Bytes{'a'});
        EXPECT_EQ(written[1], Bytes{'b'});
        EXPECT_EQ(written[2], std::nullopt) << "no UPDATE with another row's key";
        EXPECT_EQ(written[3], std::nullopt);
    }
}

// A text key that is no number fails as such; the server's own conversion never gets to see it.
TEST_F(RunFailure, TextKeysThatAreNoNumbers) {
    for (const std::string type : {"varchar(20)", "nvarchar(20)"}) {
        window.boxes.clear();
        const std::string table = "x" + type.substr(0, type.find('('));
        sql.exec("CREATE TABLE " + table + " (id " + type +
                 " NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES ('12x', ?)",
                     {std::u16string(u"a")});
        window.fill(server, QString::fromStdString(table), "id", "src", "dst");
        window.start();
        EXPECT_EQ(onlyError(), "'12x' is not a valid integer value") << type;
        EXPECT_EQ(window.status(), "Connected to database...");
    }
}

TEST_F(RunFailure, AUniqueidentifierKeyIsNoInteger) {
    sql.exec("CREATE TABLE g (id uniqueidentifier NULL, src nvarchar(max) NULL, dst varbinary(max) "
             "NULL)");
    sql.execWith("INSERT INTO g (id, src) VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', ?)",
                 {std::u16string(u"a")});
    window.fill(server, "g", "id", "src", "dst");
    window.start();
    EXPECT_EQ(onlyError(), "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}' is not a valid integer value");
}

TEST_F(RunFailure, NumericTextKeysAreKeys) {
    sql.exec(
        "CREATE TABLE n (id varchar(20) NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO n (id, src) VALUES (' 12', ?)", {std::u16string(u"a")});
    window.fill(server, "n", "id", "src", "dst");
    window.start();
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(sql.value("SELECT dst FROM n"), Bytes{'a'});
}

TEST_F(RunFailure, AnUpdateThatFailsEndsTheRunAndEarlierRowsStayWritten) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(4) NULL)");
    for (const auto& [id, text] : std::vector<std::pair<int, std::u16string>>{
             {1, u"ab"}, {2, u"cd"}, {3, u"toolong"}, {4, u"ef"}})
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {id, text});
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    // Both of the server's messages, one per line.
    EXPECT_EQ(onlyError(),
              "String or binary data would be truncated.\r\nThe statement has been terminated.");
    EXPECT_EQ(window.status(), "Processed 2 items...");
    EXPECT_EQ(target(1), (Bytes{'a', 'b'}));
    EXPECT_EQ(target(2), (Bytes{'c', 'd'}));
    EXPECT_EQ(target(3), std::nullopt);
    EXPECT_EQ(target(4), std::nullopt);
}

// The server gone in the middle of a run: the message says so before the driver's own words,
// and every row before stays written.
struct LostLink {
    const char* name;
    int dropAfterUpdates; // the stand-in's fault, or -1
    std::function<void(RunWindow&, StandIn&)> duringRun;
    friend void PrintTo(const LostLink& c, std::ostream* out) { *out << c.name; }
};

class RunLostLink : public RunFailure, public testing::WithParamInterface<LostLink> {};

TEST_P(RunLostLink, SaysTheConnectionWasLostAndEarlierRowsStayWritten) {
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int id = 1; id <= 5; ++id)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {id, std::u16string(u"w")});
    server.server.setDropAfterUpdates(GetParam().dropAfterUpdates);
    window.fill(server, "t", "id", "src", "dst");
    window.start([&](RunWindow& w) { GetParam().duringRun(w, server); });
    const std::string message = onlyError();
    EXPECT_THAT(message, StartsWith("The connection to the server was lost.\r\n"));
    EXPECT_GT(message.size(), std::string("The connection to the server was lost.\r\n").size())
        << "the driver's text follows";
    EXPECT_EQ(window.status(), "Processed 2 items...");

    server.server.setDropAfterUpdates(-1);
    server.server.start(); // again, if it was stopped
    Sql after(server.server.port());
    for (int id = 1; id <= 5; ++id)
        EXPECT_EQ(after.value("SELECT dst FROM t WHERE id = " + std::to_string(id)),
                  id <= 2 ? std::optional<Bytes>(Bytes{'w'}) : std::nullopt)
            << id;
}

INSTANTIATE_TEST_SUITE_P(RunFailure, RunLostLink,
                         testing::Values(LostLink{"dropped_at_an_update", 2,
                                                  [](RunWindow&, StandIn&) {}},
                                         LostLink{"server_stopped_between_rows", -1,
                                                  [](RunWindow& w, StandIn& s) {
                                                      if (w.status() == "Processed 2 items...")
                                                          s.server.stop();
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that can't be reached: a sentence in SQL Server users' words naming what was tried
// leads, the driver's own text follows.
struct Unreached {
    const char* name;
    std::function<QString(StandIn&)> arrange; // gives the server name to type
    std::function<std::string(StandIn&)> lead;
    std::string driverSays;
    friend void PrintTo(const Unreached& c, std::ostream* out) { *out << c.name; }
};

class RunUnreached : public RunFailure, public testing::WithParamInterface<Unreached> {};

TEST_P(RunUnreached, NamesWhatWasTriedAndWhatToCheck) {
    window.fill(server, "t", "id", "src", "dst");
    window.form.edtServer->setText(GetParam().arrange(server));
    window.start();
    const std::string message = onlyError();
    EXPECT_THAT(message, StartsWith(GetParam().lead(server) + "\r\n"));
    EXPECT_THAT(message, HasSubstr(GetParam().driverSays));
    EXPECT_EQ(window.status(), "");
}

const std::string kCheckPort =
    " Check that the name and the port are correct, that SQL Server is running and that it "
    "accepts TCP/IP connections on that port.";

INSTANTIATE_TEST_SUITE_P(
    RunFailure, RunUnreached,
    testing::Values(
        Unreached{
            "closed_port", [](StandIn&) { return QStringLiteral("127.0.0.1,1"); },
            [](StandIn&) {
                return "The server \"127.0.0.1\" was not found or was not accessible on port 1." +
                       kCheckPort;
            },
            "Unable to connect"},
        Unreached{
            "name_that_does_not_resolve",
            [](StandIn&) { return QStringLiteral("nosuchhost.invalid"); },
            [](StandIn&) {
                return std::string(
                    "The server \"nosuchhost.invalid\" was not found: no address is known for "
                    "that name. Check that the server name is correct.");
            },
            "Unable to connect to data source"},
        // No browser service answers for it (as SQL Server's own stays silent): FreeTDS asks for 16
        // s.
        Unreached{
            "unknown_instance", [](StandIn&) { return QStringLiteral("127.0.0.1\\NOPE"); },
            [](StandIn&) {
                return std::string(
                    "The instance \"NOPE\" on the server \"127.0.0.1\" was not found or was not "
                    "accessible. "
                    "Check that the server and instance names are correct, that SQL Server and the "
                    "SQL Server "
                    "Browser service are running and that the server accepts TCP/IP connections.");
            },
            "Unable to connect"},
        // The server takes the connection and never answers the login: 15 s.
        Unreached{"login_that_times_out",
                  [](StandIn& s) {
                      s.server.setResponseDelay(std::chrono::seconds(60));
                      return QString::fromStdString(s.serverName());
                  },
                  [](StandIn& s) {
                      return "The server \"127.0.0.1\" did not answer the login on port " +
                             std::to_string(s.server.port()) + " within 15 seconds." + kCheckPort;
                  },
                  "Timeout expired"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunFailure, ATargetOfAnotherTypeClashes) {
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst float NULL)");
    sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {1, std::u16string(u"w")});
    window.fill(server, "t", "id", "src", "dst");
    window.start();
    EXPECT_THAT(onlyError(), HasSubstr("varbinary"));
    EXPECT_EQ(window.status(), "Connected to database...");
}
