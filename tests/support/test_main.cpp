// main of every test binary: a QApplication on the offscreen platform (unless a platform
// is chosen), and the embedded engine's lock and temp folders in a writable place.
#include "TestEnv.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
