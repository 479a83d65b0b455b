/*
 * Tests the update check in two parts. serverVersion must turn a server's text into a version only
 * when that text holds a well-formed three-part number. The timer must ask a local fixture server
 * just once, on its third tick. The route answers with whatever status and body the current case
 * stored under the mutex. Hit counts taken before and after the ticks show when a request went out
 * and that only one did.
 */
#include "../audio/FixtureServer.h"
#include "NetProxy.h"
#include "UpdateCheck.h"

#include <gtest/gtest.h>
#include <mutex>

TEST(UpdateCheck, OnlyAWellFormedVersionCounts)
{
    // Surrounding blanks, newlines and trailing words are dropped. A two-digit part, fewer than
    // three parts, letters or an empty body give no version.
    const std::pair<const char *, const char *> cases[] = {
        { "3.3.0", "3.3.0" },
        { "  3.3.0 neu!  ", "3.3.0" },
        { "\n0.2.1\n", "0.2.1" },
        { "3.10.0", nullptr },
        { "<html>", nullptr },
        { "", nullptr },
        { "3.3", nullptr },
        { "a.b.c", nullptr },
    };
    for (const auto &[body, version] : cases) {
        const auto got = UpdateCheck::serverVersion(QString::fromLatin1(body));
        if (!version)
            EXPECT_FALSE(got.has_value()) << body;
        else
            EXPECT_EQ(got.value_or(QString()), QString::fromLatin1(version)) << body;
    }
}

TEST(UpdateCheck, TheThirdTickAsksTheServerOnce)
{
    NetProxy::set({ true, {} });
    test::FixtureServer server;
    std::mutex mutex;
    std::string status = "200 OK", content;
    // The route captures the test's locals by reference and runs on the server's thread. That is
    // why each case changes status and content only under the mutex.
    server.route("/version.txt", [&](const auto &, auto &c) {
        std::lock_guard lock(mutex);
        c.send("HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(content.size())
                + "\r\n\r\n" + content);
    });
    struct Case {
        const char *status;
        const char *content;
        UpdateCheck::Tick expected;
    };
    // Any version other than the running one brings the notice, an older one included. A non-200
    // status or a body that is no version ends the check without a notice.
    const Case cases[] = {
        { "200 OK", "0.1.0", UpdateCheck::Tick::Done }, // the running version
        { "200 OK", " 0.1.0 stabil ", UpdateCheck::Tick::Done },
        { "200 OK", "0.0.9", UpdateCheck::Tick::ShowNotice }, // older: offered as well
        { "200 OK", "0.2.0", UpdateCheck::Tick::ShowNotice },
        { "200 OK", "<html>Wartung</html>", UpdateCheck::Tick::Done },
        { "200 OK", "", UpdateCheck::Tick::Done },
        { "404 Not Found", "0.2.0", UpdateCheck::Tick::Done },
    };
    for (const Case &c : cases) {
        {
            std::lock_guard lock(mutex);
            status = c.status;
            content = c.content;
        }
        const int before = server.hits("/version.txt");
        // A new UpdateCheck for each case starts the tick count again, so the third tick is again
        // the one that asks.
        UpdateCheck check(
                QString::fromStdString(server.url("/version.txt")), QStringLiteral("0.1.0"));
        EXPECT_EQ(check.tmrUpdate_Timer(), UpdateCheck::Tick::Wait);
        EXPECT_EQ(check.tmrUpdate_Timer(), UpdateCheck::Tick::Wait);
        EXPECT_EQ(server.hits("/version.txt"), before) << "nothing asked before the third tick";
        EXPECT_EQ(check.tmrUpdate_Timer(), c.expected) << c.status << " " << c.content;
        EXPECT_EQ(server.hits("/version.txt"), before + 1);
    }
    // A connection that fails also ends as Done after the third tick rather than staying in Wait.
    UpdateCheck unreachable(
            QStringLiteral("http://127.0.0.1:9/version.txt"), QStringLiteral("0.1.0"));
    unreachable.tmrUpdate_Timer();
    unreachable.tmrUpdate_Timer();
    EXPECT_EQ(unreachable.tmrUpdate_Timer(), UpdateCheck::Tick::Done);
}
