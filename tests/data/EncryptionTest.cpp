// With FreeTDS's default encryption setting, against a stand-in that requires encryption: every
// session of a run is encrypted and the table converts as without, on either read path. Code page
// 1252.
#include "RunOverStandIn.h"
#include "TestCertificate.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class Encryption : public testing::TestWithParam<bool> {};

TEST_P(Encryption, ARunConvertsTheTableWhenTheServerRequiresIt) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    testsupport::TestCertificate certificate;
    auto config = standInConfig();
    config.encryption = standin::Encryption::Required;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    StandIn server(config);
    server.server().setRefuseCursors(GetParam());
    Sql sql(server.port());
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                 {1, std::u16string(u"\u00E9\u20AC\u0100AB")});
    sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {2, std::u16string(70000, u'\u00FC')});

    Runner runner;
    EXPECT_EQ(runner.failure({server.serverName()}), "");
    EXPECT_EQ(runner.progress.written, 2);
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 1"), (Bytes{0xE9, 0x80, 0x41, 0x41, 0x42}));
    EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = 2"), Bytes(70000, 0xFC));
    const auto logins = server.server().logins();
    EXPECT_EQ(logins.size(), GetParam() ? 3u : 2u); // the test's own session and the run's
    for (const auto& login : logins)
        EXPECT_TRUE(login.encrypted);
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, Encryption, testing::Values(false, true), [](const auto& info) {
    return info.param ? "WithoutCursors" : "ServerCursor";
});

} // namespace
