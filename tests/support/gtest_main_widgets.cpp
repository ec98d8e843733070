// Widget tests run headless unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/IsolatedEnvironment.h"

int main(int argc, char** argv) {
    const zqtest::IsolatedEnvironment isolated;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
