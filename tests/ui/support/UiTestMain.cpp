#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

// One application object for all the tests of an executable, as the program has one.
int main(int argc, char** argv) {
    // Listing the tests at build time happens without a display; a chosen platform is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
