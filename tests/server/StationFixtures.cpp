/*
 * Builds a loopback test server whose routes each act as one kind of radio station for the station
 * check. There are sound ICY streams, dead ones, redirects of several kinds, HLS and PLS
 * playlists, slow, silent, garbled or oversized answers, and redirects that aim at other local
 * addresses or ports. The audio is generated once in the constructor and built into the fixed
 * answers. Most routes send one fixed reply, while a few pace, hold or stream their output.
 * comebackPlays is read on each request to /comeback, so a test can switch that station from dead
 * to playing while the server runs.
 */
#include "StationFixtures.h"

#include "../audio/TestMedia.h"

#include <chrono>

namespace test {

// The head uses an ICY status line instead of HTTP, and icy-br carries the number given, e.g.
// icyAnswer("X", 128, audio) yields "icy-br: 128".
std::string icyAnswer(const std::string &name, int kbps, const std::string &audio)
{
    return responseHead("ICY 200 OK",
                   { "icy-name: " + name, "icy-genre: Pop", "icy-br: " + std::to_string(kbps),
                           "Content-Type: audio/mpeg" })
            + audio;
}

StationFixtures::StationFixtures()
{
    // Each file is four seconds of a 440 Hz sine, encoded at the rate its routes announce.
    mp3_128 = generatedMedia(
            "check_128.mp3", "sine=frequency=440:duration=4", "-c:a libmp3lame -b:a 128k -f mp3");
    mp3_64 = generatedMedia(
            "check_64.mp3", "sine=frequency=440:duration=4", "-c:a libmp3lame -b:a 64k -f mp3");
    tsAac = generatedMedia(
            "check_aac.ts", "sine=frequency=440:duration=4", "-c:a aac -b:a 96k -f mpegts");

    // play copies the answer into the handler, which sends the same bytes to every request.
    const auto play = [](std::string answer) {
        return [answer](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(answer);
        };
    };
    // Relative targets such as "/good" point back at this server; every status gets the reason
    // phrase "Moved", so only the number and Location differ.
    const auto redirect = [](int status, std::string to) {
        return [status, to](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(responseHead("HTTP/1.1 " + std::to_string(status) + " Moved",
                    { "Location: " + to, "Content-Length: 0" }));
        };
    };
    server.route("/good", play(icyAnswer("Gute Welle", 128, mp3_128)));
    server.route("/gone", play(responseHead("HTTP/1.1 404 Not Found", { "Content-Length: 0" })));
    server.route("/old-permanent", redirect(301, "/new-permanent"));
    server.route("/new-permanent", play(icyAnswer("Umzug Radio", 128, mp3_128)));
    // /old-temporary and /old-elsewhere both lead to /good; only their status codes, 302 and 308,
    // set them apart.
    server.route("/old-temporary", redirect(302, "/good"));
    // A permanent move to a stream that announces another station: not followed.
    server.route("/old-elsewhere", redirect(308, "/good"));
    server.route("/wrong-rate", play(icyAnswer("Falsche Rate", 64, mp3_64)));
    // The master playlist names one AAC variant by a relative URI, the media playlist names one 4
    // s segment, and that segment is the generated MPEG-TS file, so following the chain from
    // /hls/master.m3u8 reaches real audio.
    server.route("/hls/master.m3u8",
            play(responseHead("HTTP/1.1 200 OK", { "Content-Type: application/vnd.apple.mpegurl" })
                    + "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\nmedia."
                      "m3u8\n"));
    server.route("/hls/media.m3u8",
            play(responseHead("HTTP/1.1 200 OK", { "Content-Type: application/vnd.apple.mpegurl" })
                    + "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:"
                      "1\n"
                      "#EXTINF:4.0,\nseg1.ts\n"));
    server.route("/hls/seg1.ts",
            play(responseHead("HTTP/1.1 200 OK", { "Content-Type: video/mp2t" }) + tsAac));
    // The PLS entry is an absolute URL built with the server's port, so it points at /good on this
    // server.
    server.route("/list.pls",
            play(responseHead("HTTP/1.1 200 OK", { "Content-Type: audio/x-scpls" })
                    + "[playlist]\nNumberOfEntries=1\nFile1=" + url("/good") + "\n"));
    // A byte every 100 ms: it would take half an hour to deliver what the probe reads.
    server.route("/slow", [this](const FixtureServer::Request &, FixtureServer::Connection &c) {
        c.sendPaced(icyAnswer("Langsam", 128, mp3_128), 1, std::chrono::milliseconds(100));
    });
    // hold() is called without any send, so no status line ever arrives.
    server.route("/silent",
            [](const FixtureServer::Request &, FixtureServer::Connection &c) { c.hold(); });
    server.route("/garbage", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        std::string noise(40000, '\0');
        unsigned x = 12345;
        for (char &ch : noise) {
            // A linear congruential generator with a fixed seed, so the 40 000 bytes are the same
            // noise on every run; the top byte of each step is used.
            x = x * 1103515245u + 12345u;
            ch = char(x >> 24);
        }
        c.send(responseHead("HTTP/1.1 200 OK", { "Content-Type: audio/mpeg" }) + noise);
    });
    // No status line at all, just bytes.
    server.route("/noise", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        // 0x7f and 0x01 bytes around a blank line: there is an end of head but no status line
        // before it.
        c.send(std::string(2000, '\x7f') + "\r\n\r\n" + std::string(2000, '\x01'));
    });
    server.route("/html",
            play(responseHead("HTTP/1.1 200 OK", { "Content-Type: text/html; charset=utf-8" })
                    + "<!DOCTYPE html><html><body>Dieser Sender ist umgezogen.</body></html>"));
    // Stations that point the check into the own network, on loopback only: where a
    // refusal failed, the connection would still stay on this machine.
    const auto redirectHere = [this](std::string host, std::string path) {
        return [this, host, path](const FixtureServer::Request &, FixtureServer::Connection &c) {
            c.send(responseHead("HTTP/1.1 302 Found",
                    { "Location: http://" + host + ":" + std::to_string(server.port()) + path,
                            "Content-Length: 0" }));
        };
    };
    server.route("/to-other-loopback", redirectHere("127.0.0.2", "/good"));
    server.route("/to-mapped-loopback", redirectHere("[::ffff:127.0.0.2]", "/good"));
    // redirect() puts this absolute URL into Location as it is, pointing at port 25 on loopback.
    server.route("/to-mail-port", redirect(302, "http://127.0.0.1:25/"));
    // /loop-a and /loop-b point at each other, so the chain ends only when the client stops
    // following.
    server.route("/loop-a", redirect(302, "/loop-b"));
    server.route("/loop-b", redirect(302, "/loop-a"));
    server.route("/huge-headers", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n";
        // 4000 lines of 52 to 55 bytes, about 219 kB of head with no body; after it the connection
        // is held.
        for (int i = 0; i < 4000; ++i)
            head += "X-Fill-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
        c.send(head + "\r\n");
        c.hold();
    });
    server.route("/endless.m3u", [](const FixtureServer::Request &, FixtureServer::Connection &c) {
        // A false from send() ends the route, and stopping() lets the server's shutdown end it
        // too. That allows up to 100 000 entries, each naming port 1 on loopback.
        if (!c.send(responseHead("HTTP/1.1 200 OK", { "Content-Type: audio/x-mpegurl" })
                    + "#EXTM3U\n"))
            return;
        for (int i = 0; i < 100000 && !c.stopping(); ++i) {
            if (!c.send("#EXTINF:-1,Eintrag\nhttp://127.0.0.1:1/eintrag" + std::to_string(i)
                        + "\n"))
                return;
        }
    });
    server.route("/comeback", [this](const FixtureServer::Request &, FixtureServer::Connection &c) {
        // Read on every request, so the same URL answers 404 until the test sets the flag and
        // plays from then on.
        if (comebackPlays)
            c.send(icyAnswer("Wieder da", 128, mp3_128));
        else
            c.send(responseHead("HTTP/1.1 404 Not Found", { "Content-Length: 0" }));
    });
}

} // namespace test
