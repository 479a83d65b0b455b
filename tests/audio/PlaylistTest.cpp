/*
 * Checks the playlist helpers against fixed tables: detectPlaylist must pick a kind from the
 * content type, the URL and the start of the body, and parsePlaylist must turn a body of a given
 * kind into absolute entry URLs, in order, dropping what it cannot use.
 */
#include "Playlist.h"

#include <gtest/gtest.h>

using namespace audio::detail;

TEST(Playlist, Detection)
{
    // Each case gives the content type, the URL and the start of the body, with the kind expected.
    // HLS is expected only when the body has tags such as TARGETDURATION, STREAM-INF or
    // MEDIA-SEQUENCE, or a VERSION tag with no entry line under an HLS content type. A plain entry
    // line keeps an HLS type or an .m3u8 URL at M3U. With an empty body, the URL's extension
    // decides, in any case and before the query.
    struct Case { const char *type; const char *url; const char *body; PlaylistKind kind; };
    const Case cases[] = {
        {"audio/x-scpls", "http://h/x", "", PlaylistKind::Pls},
        {"text/plain", "http://h/x", "\xEF\xBB\xBF [playlist]\nFile1=http://a/", PlaylistKind::Pls},
        {"application/octet-stream", "http://h/x", "#EXTM3U\nhttp://a/", PlaylistKind::M3u},
        {"audio/x-mpegurl", "http://h/x", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.ts", PlaylistKind::Hls},
        {"text/plain", "http://h/x", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8", PlaylistKind::Hls},
        {"", "http://h/x", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:7\n", PlaylistKind::Hls},
        {"application/vnd.apple.mpegurl", "http://h/x", "#EXTM3U\n#EXT-X-VERSION:3\n", PlaylistKind::Hls},
        {"audio/x-mpegurl", "http://h/x", "#EXTM3U\n#EXT-X-VERSION:3\nhttp://a/", PlaylistKind::M3u},
        {"application/vnd.apple.mpegurl", "http://h/list.m3u8", "#EXTM3U\nhttp://a/live\n", PlaylistKind::M3u},
        {"", "http://h/list.m3u8", "", PlaylistKind::M3u},
        {"", "http://h/list.m3u?x=1", "", PlaylistKind::M3u},
        {"", "http://h/list.PLS", "", PlaylistKind::Pls},
        {"text/html", "http://h/", "<ASX version=\"3\">", PlaylistKind::Asx},
        {"text/plain", "http://h/", "http://stream.example/live\n", PlaylistKind::M3u},
        {"text/html", "http://h/", "<html><body>Hallo</body></html>", PlaylistKind::None},
        {"audio/mpeg", "http://h/stream", "\xFF\xFB\x90\x00", PlaylistKind::None},
    };
    // Streaming the body into the message shows which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(detectPlaylist(c.type, c.url, c.body), c.kind) << c.body;
}

TEST(Playlist, Parsing)
{
    // Each case gives the kind, the body and the entries expected in order. PLS expects File keys
    // sorted by number, so File2 then File1 gives File1 first, with other keys and the ftp entry
    // dropped. M3U expects comments skipped, lines split on LF, CRLF or a bare CR, spaces trimmed,
    // mailto dropped and unreadable lines ignored.
    struct Case { PlaylistKind kind; const char *body; std::vector<std::string> entries; };
    const Case cases[] = {
        {PlaylistKind::Pls,
         "[playlist]\r\nNumberOfEntries=3\r\nFile2=http://b.example/2\r\nFile1=http://a.example/1\r\n"
         "Title1=x\r\nFile3=ftp://c.example/\r\nFileX=http://bad/\r\n",
         {"http://a.example/1", "http://b.example/2"}},
        {PlaylistKind::M3u, "#EXTM3U\n#EXTINF:-1,Radio\nhttp://a.example/live\r\n\n  relative/x.mp3 \nmailto:x@y\n",
         {"http://a.example/live", "http://base.example/dir/relative/x.mp3"}},
        {PlaylistKind::M3u, "http://one.example/\rhttp://two.example/\r", {"http://one.example/", "http://two.example/"}},
        {PlaylistKind::Asx,
         "<asx version=\"3.0\"><entry><REF HREF=\"http://a.example/s?x=1&amp;y=2\"/></entry>"
         "<entry><ref href='https://b.example/'/></entry></asx>",
         {"http://a.example/s?x=1&y=2", "https://b.example/"}},
        {PlaylistKind::Pls, "[playlist]\nnothing here\n", {}},
        {PlaylistKind::M3u, "\x01\x02\xFF garbage \n#\n", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parsePlaylist(c.kind, c.body, "http://base.example/dir/list.m3u"), c.entries) << c.body;
}
