#pragma once
// Shared set-up of the engine tests: the engine on the no-sound device (or the
// sound server), short time-outs, and a recorder for the procedures' calls.

#include "Audio.h"
#include "FixtureServer.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test {

inline std::vector<std::string> tagList(const char *tags)
{
    std::vector<std::string> out;
    while (tags && *tags) {
        out.emplace_back(tags);
        tags += out.back().size() + 1;
    }
    return out;
}

// Records what the download procedure and the syncs saw, in order.
struct Recorder
{
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::string> headers;
    std::string data;
    bool dataBeforeHeader = false;
    int downloadEnds = 0;
    int callsAfterEnd = 0;
    std::vector<std::string> metas;
    std::vector<std::size_t> dataAtMeta;
    int ends = 0;
    std::function<void(const void *, audio::DWORD)> onData; // extra action inside the procedure

    static void download(const void *buffer, audio::DWORD length, void *user)
    {
        auto *r = static_cast<Recorder *>(user);
        {
            std::lock_guard lock(r->mutex);
            if (r->downloadEnds)
                ++r->callsAfterEnd;
            if (buffer && length == 0) {
                r->headers.emplace_back(static_cast<const char *>(buffer));
                if (!r->data.empty())
                    r->dataBeforeHeader = true;
            } else if (buffer) {
                r->data.append(static_cast<const char *>(buffer), length);
            } else {
                ++r->downloadEnds;
            }
        }
        if (r->onData)
            r->onData(buffer, length);
        r->cond.notify_all();
    }
    static void meta(audio::HSYNC, audio::DWORD channel, audio::DWORD, void *user)
    {
        auto *r = static_cast<Recorder *>(user);
        const char *t = audio::ChannelGetTags(channel, audio::TAG_META);
        std::lock_guard lock(r->mutex);
        r->metas.emplace_back(t ? t : "");
        r->dataAtMeta.push_back(r->data.size());
        r->cond.notify_all();
    }
    static void end(audio::HSYNC, audio::DWORD, audio::DWORD, void *user)
    {
        auto *r = static_cast<Recorder *>(user);
        std::lock_guard lock(r->mutex);
        ++r->ends;
        r->cond.notify_all();
    }
    // Bounded wait for a condition on the recorder (not a timing assertion).
    bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        std::unique_lock lock(mutex);
        return cond.wait_for(lock, limit, pred);
    }
};

// Polls `pred` every 10 ms up to `limit`.
inline bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

inline int netTimeoutMs()
{
    return envMs("KESTRUNE_TEST_NET_TIMEOUT_MS", 1500);
}

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(audio::Init(device(), 44100, 0)) << audio::ErrorGetCode();
        audio::SetConfig(audio::CONFIG_NET_TIMEOUT, audio::DWORD(netTimeoutMs()));
        audio::SetConfig(audio::CONFIG_NET_PLAYLIST, 1);
        audio::SetConfig(audio::CONFIG_NET_PREBUF, 0);
        audio::SetProxy(nullptr); // direct: no proxy from the environment in tests
    }
    void TearDown() override
    {
        audio::Free();
        server.stop();
    }
    virtual int device() const { return audio::DEVICE_NOSOUND; }

    // Serves `body` under `path` as an ICY (or HTTP/1.0) stream, then closes or holds.
    void serveStream(const std::string &path, const std::string &body, const std::string &contentType,
                     bool icy = true, bool holdAfter = false)
    {
        server.route(path, [=](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(responseHead(icy ? "ICY 200 OK" : "HTTP/1.0 200 OK",
                                {"Content-Type: " + contentType, "icy-name:Test Radio", "icy-br:128",
                                 "icy-genre:Test"}));
            c.send(body);
            if (holdAfter)
                c.hold();
        });
    }

    audio::HSTREAM create(const std::string &url, Recorder *rec = nullptr)
    {
        return audio::StreamCreateURL(url.c_str(), 0,
                                      audio::STREAM_STATUS | audio::STREAM_BLOCK | audio::STREAM_AUTOFREE,
                                      rec ? &Recorder::download : nullptr, rec);
    }

    FixtureServer server;
    // For procedures that may still be returning when the test body ends (after freeing
    // their own stream): it lives until TearDown's Free has joined the engine's threads.
    Recorder lateRecorder;
};

} // namespace test
