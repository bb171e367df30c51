#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The window reads and writes its settings file in the user's configuration folder: each test
// starts without one, in a folder of its own, never the user's.
class FreshConfigFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        folder_.emplace();
        qputenv("XDG_CONFIG_HOME", folder_->path().toLocal8Bit());
    }
    void OnTestEnd(const testing::TestInfo&) override { folder_.reset(); }

    std::optional<QTemporaryDir> folder_;
};

} // namespace

// One application object for all the tests of an executable, as the program has one.
int main(int argc, char** argv) {
    // Listing the tests at build time happens without a display; a chosen platform is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshConfigFolder);
    return RUN_ALL_TESTS();
}
