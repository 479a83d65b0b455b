// Programs end right after the sound output and their streams came and went (a test
// binary after its last test, the player after closing): each must end cleanly, with
// its exit code and without an abort in the sound library. The children
// (ExitChild.cpp) sound on the null sink and end the way every program does.
// Needs the test command's PulseAudio daemon: skipped unless KESTRUNE_TEST_PULSE=1.

#include "FixtureServer.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <string>

using namespace test;

namespace {

// The race at exit hit about one end in a hundred (11 of 1000 by hand), so many ends
// are needed; about 15 s.
constexpr int kChildren = 60;
constexpr int kCyclesPerChild = 2;

} // namespace

TEST(ProcessExitTest, EndsCleanlyRightAfterFreeingStreamsAndTheOutput)
{
    const char *pulse = std::getenv("KESTRUNE_TEST_PULSE");
    if (!pulse || std::string(pulse) != "1")
        GTEST_SKIP() << "no test sound server (KESTRUNE_TEST_PULSE is not 1)";
    FixtureServer server;
    const std::string body = toneMp3(1000, 3.0, 0.5);
    server.route("/tone", [&](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("ICY 200 OK", { "Content-Type: audio/mpeg", "icy-br:128" }));
        c.send(body);
    });
    const QStringList args { QString::fromStdString(server.url("/tone")),
        QString::number(kCyclesPerChild) };
    std::string failures;
    int clean = 0;
    for (int i = 0; i < kChildren; ++i) {
        QProcess child;
        child.start(QStringLiteral(KESTRUNE_EXIT_CHILD), args);
        ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished(5000);
            failures += "child " + std::to_string(i) + " did not end\n";
            continue;
        }
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
            ++clean;
            continue;
        }
        failures += "child " + std::to_string(i)
                + (child.exitStatus() == QProcess::CrashExit
                                ? " crashed"
                                : " exit code " + std::to_string(child.exitCode()))
                + ": " + child.readAllStandardError().trimmed().right(300).toStdString() + "\n";
    }
    EXPECT_EQ(clean, kChildren) << failures;
}
