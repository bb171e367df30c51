#include <QCoreApplication>
#include <gtest/gtest.h>

// The tests drive the program from outside; Qt's processes and timers want an application object.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
