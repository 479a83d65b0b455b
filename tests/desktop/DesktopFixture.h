#pragma once
// The started main window over the small catalogue, whose stations all play from a
// stream server of our own: MP3 with a new "Artist - Title" every half second. The
// engine's silent output plays in real time; nothing needs to be heard.

#include "../audio/FixtureServer.h"
#include "../audio/TestMedia.h"
#include "../ui/MainWindowFixture.h"
#include "Audio.h"
#include "Player.h"
#include "StationDatabase.h"

#include <QElapsedTimer>
#include <QTest>

class DesktopFixture : public MainWindowFixture {
protected:
    static constexpr std::size_t kMetaint = 4000; // a quarter second at 128 kbit/s

    // "Künstlerin - Lied n", a new n every second block.
    static std::string titleAt(std::size_t block)
    {
        if (block % 2 != 0)
            return {};
        return "StreamTitle='K\xC3\xBCnstlerin - Lied " + std::to_string(block / 2) + "';";
    }

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        mp3 = test::toneMp3(440, 30);
        server.route("/live", [this](const auto &, auto &c) {
            c.send(test::responseHead("ICY 200 OK",
                    { "icy-name: Lokalradio", "content-type: audio/mpeg",
                            "icy-metaint: " + std::to_string(kMetaint) }));
            c.send(test::interleaveIcy(mp3, kMetaint, titleAt));
            c.hold();
        });
        using Fd = StationDatabase::Field;
        for (const qint16 nr : { 1, 2, 3, 4, 7, 8001 })
            ASSERT_TRUE(StationDatabase(dbPath()).updateStation(
                    nr, { { Fd::SenderUrl, streamUrl() } }));
        restart();
    }

    // The next run of the program over the same database and settings.
    void restart()
    {
        window.reset();
        window = std::make_unique<frmZarAridu>(*settings);
        ASSERT_TRUE(window->Form_Load(env));
        window->player()->setProxy(true, {});
    }

    QString streamUrl() const { return QString::fromStdString(server.url("/live")); }

    static bool waitFor(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(5);
        return done();
    }
    bool playing() const
    {
        return !window->player()->isConnecting()
                && audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_PLAYING;
    }
    bool stopped() const
    {
        return !window->player()->isConnecting()
                && audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_STOPPED;
    }

    std::string mp3;
    test::FixtureServer server;
};
