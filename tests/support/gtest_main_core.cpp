// Timers of the link need an application object and its event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/IsolatedEnvironment.h"

int main(int argc, char** argv) {
    const zqtest::IsolatedEnvironment isolated;
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
