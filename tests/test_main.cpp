#include <QApplication>
#include <gtest/gtest.h>

// One Qt application object per test binary; widgets, SQL drivers and timers need it.
// The test command sets QT_QPA_PLATFORM=offscreen; a binary started by hand gets it too.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
