#include "audio/ProcessExit.h"

#include <QApplication>
#include <gtest/gtest.h>

// One Qt application object per test binary; widgets, SQL drivers and timers need it.
// The test command sets QT_QPA_PLATFORM=offscreen; a binary started by hand gets it too.
// The binary ends like the program, without static destructors (audio/ProcessExit.h):
// the player tests leave Qt's connection to the sound server behind.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    audio::ExitProcess(rc);
}
