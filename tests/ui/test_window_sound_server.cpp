// The window and the sound server: started without one, the window opens, says so and
// plays once a server runs; a server that goes away while a station plays is shown in
// the station label until the sound is back. A sound server of the test's own
// (PrivatePulse), which it starts and kills.

#include "../audio/PrivatePulse.h"
#include "../desktop/DesktopFixture.h"
#include "frmStatus.h"

#include <QToolButton>
#include <QLabel>
#include <csignal>
#include <unistd.h>

namespace {

class SoundServerWindowTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        if (!test::PrivatePulse::available())
            GTEST_SKIP() << "pulseaudio is not installed";
        qputenv("PULSE_SERVER", QByteArray::fromStdString(pulse.server()));
        DesktopFixture::SetUp(); // on the silent device
        env.audioDevice = -1;    // the sound server from the next start on
    }

    QString statusText() const
    {
        const frmStatus *status = frmStatus::current();
        return status ? status->text() : QString();
    }

    test::PrivatePulse pulse;
};

} // namespace

TEST_F(SoundServerWindowTest, WithoutAServerTheWindowOpensAndPlaysOnceOneRuns)
{
    restart(); // no server: the window opens all the same
    EXPECT_FALSE(window->MyButton2()->isEnabled()) << "play waits for a server";
    EXPECT_TRUE(window->lblSong()->text().startsWith(QStringLiteral("Kein Sound-Server"))) << "and the window says why";
    EXPECT_TRUE(waitFor([&] { return statusText().contains(u"Sound-Server"); }, 2000))
            << statusText().toStdString();

    ASSERT_TRUE(pulse.start());
    EXPECT_TRUE(waitFor([&] { return window->MyButton2()->isEnabled(); }, 8000)) << "found within seconds";
    EXPECT_EQ(window->lblSong()->text(), QStringLiteral("Die Wiedergabe durch Klick auf den Button \"Wiedergabe\" starten"));
    window->MyButton2()->click();
    EXPECT_TRUE(waitFor([&] { return playing(); }, 10000));
    EXPECT_EQ(pulse.sinkInputsOf(::getpid()), 1);
}

TEST_F(SoundServerWindowTest, ALostServerIsShownUntilTheSoundIsBack)
{
    ASSERT_TRUE(pulse.start());
    restart();
    window->MyButton2()->click();
    ASSERT_TRUE(waitFor([&] { return playing() && window->lblName()->text() == u"Lokalradio"; }, 10000))
            << window->lblName()->text().toStdString();

    pulse.kill(SIGKILL);
    EXPECT_TRUE(waitFor([&] {
        return window->lblName()->text() == u"Audioausgabe unterbrochen – verbinde neu ...";
    }, 5000)) << window->lblName()->text().toStdString();
    EXPECT_TRUE(playing()) << "the station goes on meanwhile";
    EXPECT_TRUE(window->btnStop()->isVisibleTo(window.get())) << "and can be stopped";

    ASSERT_TRUE(pulse.start());
    EXPECT_TRUE(waitFor([&] { return window->lblName()->text() == u"Lokalradio"; }, 10000))
            << window->lblName()->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return pulse.sinkInputsOf(::getpid()) == 1; }, 5000)) << "playing on the new server";
}
