// What really comes out of the sound server's null sink.
// Needs the test command's PulseAudio daemon: skipped unless KESTRUNE_TEST_PULSE=1.

#include "EngineFixture.h"
#include "HlsWriter.h"
#include "SinkRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

using namespace test;
using namespace std::chrono_literals;

namespace {

// Each test records the null sink's monitor and checks what actually came out of the server, not
// what the engine reports.
class PulseTest : public EngineTest {
protected:
    void SetUp() override
    {
        // Without KESTRUNE_TEST_PULSE=1 the test is skipped before the engine fixture is set up.
        const char *pulse = std::getenv("KESTRUNE_TEST_PULSE");
        if (!pulse || std::string(pulse) != "1")
            GTEST_SKIP() << "no test sound server (KESTRUNE_TEST_PULSE is not 1)";
        EngineTest::SetUp();
    }
    // The default device sends the engine's output to the server whose monitor is recorded.
    int device() const override { return audio::DEVICE_DEFAULT; }

    // Serves `body`, creates and starts the stream, and waits for its sound on the monitor.
    audio::HSTREAM start(const std::string &body, SinkRecorder &rec, std::size_t *onset,
            const std::function<void(audio::HSTREAM)> &beforePlay = {})
    {
        serveStream("/tone", body, "audio/mpeg");
        // Frames recorded before the stream exists mark where the search for its first sound
        // begins.
        const std::size_t before = rec.frames();
        const audio::HSTREAM h = create(server.url("/tone"));
        EXPECT_NE(h, 0u) << audio::ErrorGetCode();
        if (!h)
            return 0;
        // beforePlay runs before ChannelPlay, so effects set there apply from the first sample.
        if (beforePlay)
            beforePlay(h);
        EXPECT_TRUE(audio::ChannelPlay(h, false));
        // Waits up to 5 s for sound. onset is the recorded frame where it began, so later windows
        // line up with the stream and not with the request.
        EXPECT_TRUE(eventually([&] { return rec.firstSound(before) != std::size_t(-1); }, 5s));
        *onset = rec.firstSound(before);
        return h;
    }

    // Level in dB of the last `lengthMs` before now, leaving out the newest 100 ms.
    static double recentDb(const SinkRecorder &rec, int lengthMs)
    {
        // The newest 100 ms are left out, because they may not be fully written yet. The values
        // from SinkRecorder::ms are frame counts.
        const std::size_t end = rec.frames() - SinkRecorder::ms(100);
        return rmsDb(rec.left(end - SinkRecorder::ms(lengthMs), end));
    }
};

} // namespace

TEST_F(PulseTest, ToneComesOutAtItsFrequencyAndLevel)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    std::size_t onset = 0;
    // One second after the onset there is still tone, because the tone lasts 3 s and only 2 s are
    // examined.
    const audio::HSTREAM h = start(toneMp3(1000, 3.0, 0.5), rec, &onset);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(2200ms);
    // The window starts 20 ms after the onset, which skips the ramp at the start of sound.
    const auto tone = rec.left(onset + SinkRecorder::ms(20), onset + SinkRecorder::ms(2000));
    EXPECT_EQ(countDropouts(tone), 0);
    EXPECT_NEAR(toneFrequency(tone), 1000.0, 3.0);
    // A sine of peak 0.5 has an RMS of 0.5/sqrt(2) ≈ 0.354, which is 20·log10(0.354) ≈ -9.03 dBFS.
    EXPECT_NEAR(rmsDb(tone), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0); // -9 dBFS
}

struct VolumeCase {
    const char *name;
    // Chooses between the stream's volume attribute and the engine's global SetVolume.
    bool stream; // the stream's attribute, or the engine's output volume
};

class VolumeTest : public PulseTest, public ::testing::WithParamInterface<VolumeCase> { };

TEST_P(VolumeTest, HalfVolumeLowersTheLevelBySixDb)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    std::size_t onset = 0;
    const audio::HSTREAM h = start(toneMp3(440, 4.0, 0.5), rec, &onset);
    ASSERT_NE(h, 0u);
    // After 900 ms the last 500 ms hold only full-volume tone.
    std::this_thread::sleep_for(900ms);
    const double full = recentDb(rec, 500);
    // Both ways must scale by the same amount, so one test body covers both cases.
    if (GetParam().stream)
        ASSERT_TRUE(audio::ChannelSetAttribute(h, audio::ATTRIB_VOL, 0.5f));
    else
        ASSERT_TRUE(audio::SetVolume(0.5f));
    // The second wait lets the lowered level fill the whole next 500 ms window.
    std::this_thread::sleep_for(900ms);
    const double half = recentDb(rec, 500);
    // Half the amplitude is 20·log10(0.5) ≈ -6.02 dB, checked to within 1 dB.
    EXPECT_NEAR(half - full, -6.0, 1.0);
}

// The case name becomes the test name, giving VolumeTest/Stream and VolumeTest/Output.
INSTANTIATE_TEST_SUITE_P(Volume, VolumeTest,
        ::testing::Values(VolumeCase { "Stream", true }, VolumeCase { "Output", false }),
        [](const auto &param) { return std::string(param.param.name); });

TEST_F(PulseTest, EqualiserBandRaisesA12kHzToneByEightDb)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    audio::HFX fx = 0;
    // Centre 12 kHz with gain 0, so the band leaves the tone flat until it is raised.
    audio::DX8_PARAMEQ p { 12000, 18, 0 };
    std::size_t onset = 0;
    // The effect is set in beforePlay, so the flat level is measured with the effect already
    // active.
    const audio::HSTREAM h = start(toneMp3(12000, 4.0, 0.25), rec, &onset, [&](audio::HSTREAM s) {
        fx = audio::ChannelSetFX(s, audio::FX_DX8_PARAMEQ, 0);
        EXPECT_TRUE(audio::FXSetParameters(fx, &p));
    });
    ASSERT_NE(h, 0u);
    ASSERT_NE(fx, 0u);
    std::this_thread::sleep_for(900ms);
    const double flat = recentDb(rec, 400);
    // Reads the parameters back, so only the gain changes while the other fields stay as the
    // effect holds them.
    ASSERT_TRUE(audio::FXGetParameters(fx, &p));
    p.fGain = 8;
    ASSERT_TRUE(audio::FXSetParameters(fx, &p));
    // The band works on the sound as it is mixed, ahead of the output by the server's
    // buffer.
    std::this_thread::sleep_for(1500ms);
    // 1500 ms covers the server buffer's delay, so the 400 ms window holds only boosted sound.
    const double boosted = recentDb(rec, 400);
    // A +8 dB gain at the band's centre is expected to raise the tone's level by 8 dB, within 1
    // dB.
    EXPECT_NEAR(boosted - flat, 8.0, 1.0) << "flat " << flat << " dB";
}

TEST_F(PulseTest, LevelFollowsTheAmplitude)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    // 1.5 s at amplitude 0.5, then 1.5 s at 0.25.
    const std::string body = generatedMedia("steps_440.mp3",
            "aevalsrc=if(lt(t\\,1.5)\\,0.5\\,0.25)*sin(2*PI*440*t)|if(lt(t\\,1.5)\\,0.5\\,0.25)*"
            "sin(2*PI*440*t):s=44100:d=3",
            "-c:a libmp3lame -b:a 128k -f mp3");
    std::size_t onset = 0;
    const audio::HSTREAM h = start(body, rec, &onset);
    ASSERT_NE(h, 0u);
    std::this_thread::sleep_for(900ms);
    // The checks read the low 16 bits as the left peak and the high 16 bits as the right peak.
    const audio::DWORD loud = audio::ChannelGetLevel(h);
    std::this_thread::sleep_for(1500ms);
    const audio::DWORD soft = audio::ChannelGetLevel(h);
    // A peak of 0.5 scales to 0.5·32768 = 16384, read 900 ms in, inside the first 1.5 s. The soft
    // reading, at 2.4 s, expects 0.25·32768 = 8192. Each tolerance is about 10 %.
    EXPECT_NEAR(double(loud & 0xFFFF), 16384, 1600);
    EXPECT_NEAR(double(loud >> 16), 16384, 1600);
    EXPECT_NEAR(double(soft & 0xFFFF), 8192, 800);
    EXPECT_NEAR(double(soft >> 16), 8192, 800);
}

TEST_F(PulseTest, HlsMasterPlaysItsHighestVariantOnTheSink)
{
    SinkRecorder rec;
    ASSERT_TRUE(rec.running());
    // The two variants differ in frequency as well as bitrate, so the tone on the sink shows which
    // variant is playing.
    HlsWriter writer({ { "low", liveSine(440), "-c:a aac -b:a 64k" },
            { "high", liveSine(1000), "-c:a aac -b:a 128k" } });
    server.serveFolder("/low/", writer.dir() + "/low");
    server.serveFolder("/high/", writer.dir() + "/high");
    // The higher-bandwidth variant comes first, and its path is relative to the master's URL.
    const std::string master =
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=140000,CODECS=\"mp4a.40.2\"\nhigh/live.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=70000,CODECS=\"mp4a.40.2\"\nlow/live.m3u8\n";
    server.route("/master.m3u8", [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.send(responseHead("HTTP/1.1 200 OK", { "Content-Type: application/vnd.apple.mpegurl" }));
        c.send(master);
    });
    // Three segments of the high variant exist before the stream is created, so the first fetch
    // finds a playable list.
    ASSERT_TRUE(writer.waitForSegments("high", 3));

    const std::size_t before = rec.frames();
    const audio::HSTREAM h = create(server.url("/master.m3u8"));
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(eventually([&] { return rec.firstSound(before) != std::size_t(-1); }, 5s));
    const std::size_t onset = rec.firstSound(before);
    std::this_thread::sleep_for(2200ms);
    const auto tone = rec.left(onset + SinkRecorder::ms(20), onset + SinkRecorder::ms(2000));
    EXPECT_EQ(countDropouts(tone), 0);
    // 1000 Hz can only come from the 140 kbit/s variant; the other plays 440 Hz.
    EXPECT_NEAR(toneFrequency(tone), 1000.0, 3.0) << "the 140 kbit/s variant, not the 440 Hz one";
    EXPECT_NEAR(rmsDb(tone), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
}

// A metadata block whose length byte lies (announces 64 bytes, carries 48) would put every
// byte after it out of step: noise instead of the station, for good. The stream ends that
// connection and reconnects, and the station's own sound is heard again.
TEST_F(PulseTest, AfterAMetadataLengthThatLiedTheStationIsHeardAgain)
{
    // Puts back the engine-wide reconnect settings when the test leaves by any path, including a
    // failed ASSERT.
    struct Restore {
        ~Restore()
        {
            audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
            audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 1000);
        }
    } restore;
    audio::SetConfig(audio::CONFIG_NET_RECONNECT, 5);
    // A 50 ms delay lets the reconnection happen well inside the wait for the second tone.
    audio::SetConfig(audio::CONFIG_NET_RECONNECT_DELAY, 50);
    // 128 kbit/s is 16000 bytes per second, so a metadata block follows each second of audio.
    constexpr std::size_t kMetaint = 16000; // a second at 128 kbit/s
    struct Station {
        std::atomic<int> connections { 0 };
        std::atomic<bool> lieNow { false };
    };
    // Shared ownership keeps the counters alive for the route's handler, which holds its own copy
    // of the pointer.
    const auto station = std::make_shared<Station>();
    // The first connection: 1000 Hz, three seconds in step, then (once it plays) the lie and
    // the rest in the server's own step, longer than the test waits, as a live station goes
    // on. The next: 660 Hz with another title.
    const std::string before = toneMp3(1000, 60), after = toneMp3(660, 20);
    server.route("/live",
            [station, before, after](const FixtureServer::Request &, FixtureServer::Connection &c) {
                c.send(responseHead("ICY 200 OK",
                        { "Content-Type: audio/mpeg", "icy-br:128",
                                "icy-metaint:" + std::to_string(kMetaint) }));
                const auto titled = [](const char *title) {
                    return [title](std::size_t) { return std::string(title); };
                };
                if (station->connections++ == 0) {
                    const std::string_view tone(before);
                    // Two blocks go out with their titles, then the third block's audio with no
                    // block after it. The next bytes, the lie, stand where a metadata block is
                    // due.
                    c.send(interleaveIcy(tone.substr(0, 2 * kMetaint), kMetaint,
                                   titled("StreamTitle='Vorher';"))
                            + std::string(tone.substr(2 * kMetaint, kMetaint)));
                    // Holds the connection until the sound is heard. The stopping check lets
                    // server shutdown end the loop.
                    while (!station->lieNow && !c.stopping())
                        std::this_thread::sleep_for(5ms);
                    c.send(icyBlockAnnouncing("StreamTitle='Lying Length - Part Two';", 64));
                    c.send(interleaveIcy(
                            tone.substr(3 * kMetaint), kMetaint, titled("StreamTitle='Vorher';")));
                } else {
                    c.send(interleaveIcy(after, kMetaint, titled("StreamTitle='Nachher';")));
                }
                // hold keeps the connection open, as a live station would.
                c.hold();
            });

    SinkRecorder sink;
    ASSERT_TRUE(sink.running());
    // lateRecorder is used because its sync may still fire until TearDown has freed the stream.
    Recorder &rec = lateRecorder; // its sync may run until TearDown has freed the stream
    const std::size_t start = sink.frames();
    const audio::HSTREAM h = audio::StreamCreateURL(server.url("/live").c_str(), 0,
            audio::STREAM_BLOCK | audio::STREAM_AUTOFREE | audio::STREAM_RECONNECT, nullptr,
            nullptr);
    ASSERT_NE(h, 0u) << audio::ErrorGetCode();
    audio::ChannelSetSync(h, audio::SYNC_META, 0, &Recorder::meta, &rec);
    ASSERT_TRUE(audio::ChannelPlay(h, false));
    ASSERT_TRUE(eventually([&] { return sink.firstSound(start) != std::size_t(-1); }, 5s));
    const std::size_t onset = sink.firstSound(start);
    // Frames recorded at the moment of the lie mark where the bridged gap begins.
    const std::size_t lieFrame = sink.frames();
    station->lieNow = true;

    // min keeps the window from starting before frame 0 when fewer frames than asked have been
    // recorded.
    const auto recent = [&](std::size_t frames) {
        const std::size_t end = sink.frames();
        return sink.left(end - std::min(end, frames), end);
    };
    ASSERT_TRUE(eventually(
            [&] {
                // Needs at least 300 ms recorded after the lie, so the window cannot show sound
                // from before it.
                return sink.frames() > lieFrame + SinkRecorder::ms(300)
                        && std::abs(toneFrequency(recent(SinkRecorder::ms(300))) - 660) < 20;
            },
            20s))
            << "the second connection's tone is heard, not "
            << toneFrequency(recent(SinkRecorder::ms(300))) << " Hz";
    ASSERT_TRUE(rec.waitFor([&] {
        return !rec.metas.empty() && rec.metas.back() == "StreamTitle='Nachher';";
    })) << "and its title is shown";
    // Lets more of the second connection's sound play before the final windows are taken.
    std::this_thread::sleep_for(1200ms);
    const std::size_t end = sink.frames() - SinkRecorder::ms(100);
    // The first second after the onset has only the first connection's 1000 Hz tone.
    const auto first = sink.left(onset + SinkRecorder::ms(20), onset + SinkRecorder::ms(1000));
    const auto second = sink.left(end - SinkRecorder::ms(1000), end);
    EXPECT_NEAR(toneFrequency(first), 1000.0, 3.0) << "the station before the lie";
    EXPECT_NEAR(toneFrequency(second), 660.0, 3.0) << "the station after the reconnection";
    EXPECT_EQ(countDropouts(second), 0);
    EXPECT_NEAR(rmsDb(second), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
    // From the lie to the end, the recording must show no dropouts.
    EXPECT_EQ(countDropouts(sink.left(lieFrame, end), SinkRecorder::ms(1000)), 0)
            << "the buffered sound bridged the reconnection";
    // Exactly two connections: one attempt was enough, and nothing reconnected again after it.
    EXPECT_EQ(station->connections.load(), 2);
}
