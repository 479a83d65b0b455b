#include "ProcessExit.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The engine needs no GUI: a core application object is enough.
// The binary ends like the program, without static destructors (ProcessExit.h).
int main(int argc, char **argv)
{
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    audio::ExitProcess(rc);
}
