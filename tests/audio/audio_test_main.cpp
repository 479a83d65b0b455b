#include <QCoreApplication>
#include <gtest/gtest.h>

// The engine needs no GUI: a core application object is enough for Qt Multimedia.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
