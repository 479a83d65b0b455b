#pragma once
// The real main window (offscreen) on a catalogue of test stations served from
// 127.0.0.1, with messages collected instead of shown; what the player tests share.
#include "../audio/FixtureServer.h"
#include "Audio.h"
#include "FixtureDb.h"
#include "MessageBox.h"
#include "Player.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class PlayerWindowFixture : public ::testing::Test {
protected:
    // Writes the catalogue and loads the window on it, station 1 chosen.
    void startWindow(const QList<FixtureStation> &stations)
    {
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("docs"));
        ASSERT_TRUE(writeFixtureDb(root.filePath(QStringLiteral("bin/listdefault.ksl")), stations));
        store = std::make_unique<QSettings>(
                root.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
        store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("1"));
        settings = std::make_unique<UserSettings>(*store);
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return MessageBox::kOk;
        });
        window = std::make_unique<frmZarAridu>(*settings);
        StartupEnvironment env { root.filePath(QStringLiteral("bin")),
            root.filePath(QStringLiteral("docs")), QStringLiteral("/usr/lib"),
            QStringLiteral("https://kestrune.example") };
        env.netTimeoutMs = 1500;
        ASSERT_TRUE(window->Form_Load(env));
    }

    // The server stops here: its handlers may use members of the test, which go first.
    void TearDown() override
    {
        window.reset();
        MessageBox::setHandler({});
        server.stop();
    }

    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }

    // Waits for a condition, recording every text lblName shows meanwhile into `seen`.
    bool waitFor(const std::function<bool()> &done, int ms, QStringList *seen = nullptr)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (seen && (seen->isEmpty() || seen->last() != window->lblName()->text()))
                *seen << window->lblName()->text();
            if (done())
                return true;
            QTest::qWait(5);
        }
        return done();
    }

    void play(qint16 nr)
    {
        window->LoadStation(nr);
        window->MyButton2()->click();
    }

    bool playing()
    {
        return audio::ChannelIsActive(window->player()->PlayChannel()) == audio::ACTIVE_PLAYING;
    }

    test::FixtureServer server;
    QTemporaryDir root;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<frmZarAridu> window;
    QList<MessageBox::Request> messages;
};
