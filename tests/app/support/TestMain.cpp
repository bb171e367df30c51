// Every test process gets a data folder of its own and the reporter's application object.
#include "crashreport/CrashReporter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    quillmark::crashreport::Application application(argc, argv);
    quillmark::crashreport::install();
    return RUN_ALL_TESTS();
}
