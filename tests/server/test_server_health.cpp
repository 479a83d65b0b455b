// The station check: probes against stations of our own on 127.0.0.1 that behave well
// and badly, the rules over a simulated clock, and publishing the list the players read.
#include "CatalogueCheck.h"
#include "ChangeExport.h"
#include "FaultReport.h"
#include "HealthCheckRun.h"
#include "HealthReport.h"
#include "HealthRules.h"
#include "ListPublisher.h"
#include "ListUpdateFile.h"
#include "StationFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

using namespace Qt::StringLiterals;

namespace {

ProbeLimits testLimits()
{
    ProbeLimits l;
    l.targets.allowedAddresses = { "127.0.0.1" }; // our fixture stations
    l.connectMs = 1000;
    l.totalMs = 2500;
    return l;
}

// Numbers the stations 1, 2, 3… in path order and uses each path as the station's name. Runs one
// CatalogueCheck with the given number of connections and collects every callback result keyed by
// that name, so two equal paths would leave only one entry.
std::map<std::string, ProbeResult> probeAll(
        test::StationFixtures &f, const QStringList &paths, int connections = 8)
{
    QList<CheckStation> stations;
    for (const QString &p : paths)
        stations << CheckStation { int(stations.size()) + 1,
            QString::fromStdString(f.url(p.toStdString())), p, 0 };
    std::map<std::string, ProbeResult> out;
    CatalogueCheck check(testLimits(), connections);
    // The run itself is expected to succeed even when stations fail; failures appear only in the
    // per-station results.
    EXPECT_TRUE(check.run(stations,
            [&](const CheckStation &s, const ProbeResult &r) { out[s.name.toStdString()] = r; }));
    return out;
}

// Each case pairs a fixture path with the expected ok flag and a fragment of the failure text. An
// empty fragment matches any failure, since QString::contains of an empty string is true.
TEST(StationProbe, EachKindOfStationIsJudgedWithinItsBounds)
{
    test::StationFixtures f;
    // A station whose port comes from test::closedPort(), probed on its own below because its full
    // URL is not a fixture path.
    const QString dead = u"http://127.0.0.1:"_s + QString::number(test::closedPort()) + u"/dead"_s;
    struct Case {
        const char *path;
        bool ok;
        const char *failure; // part of the reason
    };
    const Case cases[] = {
        { "/good", true, "" },
        { "/gone", false, "HTTP 404" },
        { "/old-permanent", true, "" },
        { "/old-temporary", true, "" },
        { "/wrong-rate", true, "" },
        { "/hls/master.m3u8", true, "" },
        { "/list.pls", true, "" },
        { "/slow", false, "Zeit abgelaufen" },
        { "/silent", false, "Zeit abgelaufen" },
        { "/garbage", false, "keine erkennbaren Audiodaten" },
        { "/html", false, "Webseite" },
        { "/noise", false, "keine HTTP-Antwort" },
        { "/loop-a", false, "Kreis" },
        { "/huge-headers", false, "Kopfzeilen zu groß" },
        { "/endless.m3u", false, "zu groß" },
    };
    QStringList paths;
    for (const Case &c : cases)
        paths << QString::fromLatin1(c.path);
    auto results = probeAll(f, paths);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Asserting presence first keeps the operator[] lookup below from silently inserting a
        // default result for a missing station.
        ASSERT_TRUE(results.count(c.path));
        const ProbeResult &r = results[c.path];
        EXPECT_EQ(r.ok, c.ok) << r.failure.toStdString();
        EXPECT_TRUE(r.failure.contains(QString::fromUtf8(c.failure))) << r.failure.toStdString();
        // 2500 ms total plus 500 ms slack, so at most 3000 ms. Even the slow and silent stations
        // must be cut off by the total deadline rather than wait for data.
        EXPECT_LE(r.elapsedMs, testLimits().totalMs + 500) << "bounded by the total deadline";
    }

    const ProbeResult &good = results["/good"];
    EXPECT_EQ(good.codec, u"mp3"_s);
    EXPECT_EQ(good.icyName, u"Gute Welle"_s);
    EXPECT_EQ(good.icyGenre, u"Pop"_s);
    EXPECT_EQ(good.bitrate(), 128);
    EXPECT_GE(good.firstAudioMs, 0);
    EXPECT_FALSE(good.redirected);

    const ProbeResult &permanent = results["/old-permanent"];
    EXPECT_TRUE(permanent.redirected && permanent.permanent);
    EXPECT_EQ(permanent.finalUrl.toStdString(), f.url("/new-permanent"));
    const ProbeResult &temporary = results["/old-temporary"];
    EXPECT_TRUE(temporary.redirected);
    EXPECT_FALSE(temporary.permanent);

    // The fixture station answers at 64 kbit/s, and bitrate() reports that rate.
    EXPECT_EQ(results["/wrong-rate"].bitrate(), 64) << "the stream's own rate";
    EXPECT_TRUE(results["/hls/master.m3u8"].hls);
    EXPECT_EQ(results["/hls/master.m3u8"].codec, u"aac"_s);
    EXPECT_TRUE(results["/list.pls"].playlist);
    // For a playlist, finalUrl stays the playlist's own address and not the stream it leads to.
    EXPECT_EQ(results["/list.pls"].finalUrl.toStdString(), f.url("/list.pls"))
            << "the playlist's address stays";

    // The key in the result map is the full URL, so only the single entry is checked and not its
    // name.
    const auto deadResult = probeAll(f, { dead });
    ASSERT_EQ(deadResult.size(), 1u);
    EXPECT_FALSE(deadResult.begin()->second.ok);
}

// refusedTarget judges an already resolved socket address. It returns an empty string when the
// probe may connect and otherwise a reason text, which the cases match by fragment.
TEST(ProbeTarget, RefusesTheOwnNetworkInEveryForm)
{
    // Builds an IPv4 socket address from dotted text, with the port in network byte order.
    auto v4 = [](const char *text, int port) {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, text, &a.sin_addr);
        return a;
    };
    // Builds an IPv6 socket address the same way, from colon notation.
    auto v6 = [](const char *text, int port) {
        sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(std::uint16_t(port));
        inet_pton(AF_INET6, text, &a.sin6_addr);
        return a;
    };
    struct Case {
        const char *address;
        int port;
        const char *refused; // part of the reason; "" where the check may go
    };
    const Case cases[] = {
        { "127.0.0.1", 80, "Loopback" },
        { "127.1.2.3", 8000, "Loopback" },
        { "10.1.2.3", 80, "privat" },
        { "172.16.0.1", 80, "privat" },
        { "172.31.255.1", 80, "privat" },
        { "192.168.1.1", 80, "privat" },
        { "169.254.169.254", 80, "link-lokal" },
        { "100.64.0.1", 80, "Provider-NAT" },
        { "224.0.0.1", 80, "Multicast" },
        { "0.0.0.0", 80, "unbestimmt" },
        { "255.255.255.255", 80, "reserviert" },
        { "172.32.0.1", 80, "" },
        { "93.184.216.34", 8000, "" },
        { "93.184.216.34", 25, "Port 25" },
        { "::1", 80, "Loopback" },
        { "::", 80, "unbestimmt" },
        { "::ffff:127.0.0.1", 80, "Loopback" },
        { "::ffff:10.0.0.1", 80, "privat" },
        { "64:ff9b::a9fe:a9fe", 80, "link-lokal" },
        { "fd12:3456::1", 80, "unique-lokal" },
        { "fe80::1", 80, "link-lokal" },
        { "ff02::1", 80, "Multicast" },
        { "2a00:1450:4001::1", 443, "" },
        { "2a00:1450:4001::1", 22, "Port 22" },
    };
    const ProbeTargets targets { {}, defaultForbiddenPorts() };
    for (const Case &c : cases) {
        std::string numeric, refused;
        // A colon in the text marks an IPv6 address; everything else is parsed as IPv4.
        if (std::strchr(c.address, ':')) {
            const sockaddr_in6 a = v6(c.address, c.port);
            refused = refusedTarget(reinterpret_cast<const sockaddr *>(&a), targets, &numeric);
        } else {
            const sockaddr_in a = v4(c.address, c.port);
            refused = refusedTarget(reinterpret_cast<const sockaddr *>(&a), targets, &numeric);
        }
        // An empty expected fragment means the target must be allowed, i.e. an empty reason.
        if (*c.refused == 0)
            EXPECT_EQ(refused, "") << c.address << ":" << c.port;
        else
            EXPECT_NE(refused.find(c.refused), std::string::npos)
                    << c.address << ":" << c.port << " gave \"" << refused << "\"";
    }
    // Named addresses are allowed, and only those, never a forbidden port.
    const ProbeTargets tests { { "127.0.0.1" }, defaultForbiddenPorts() };
    const sockaddr_in one = v4("127.0.0.1", 8000), two = v4("127.0.0.2", 8000),
                      mail = v4("127.0.0.1", 25);
    EXPECT_EQ(refusedTarget(reinterpret_cast<const sockaddr *>(&one), tests, nullptr), "");
    EXPECT_NE(refusedTarget(reinterpret_cast<const sockaddr *>(&two), tests, nullptr), "");
    EXPECT_NE(refusedTarget(reinterpret_cast<const sockaddr *>(&mail), tests, nullptr), "");
}

// These fixture paths lead the probe toward other loopback addresses or port 25. Each hop is
// judged like the first target, so the probe must fail with the refusal reason instead of
// connecting.
TEST(StationProbe, NoStationSteersTheCheckIntoTheOwnNetwork)
{
    test::StationFixtures f;
    // Allowed: the fixture's own address. Every hop elsewhere in the own network is
    // refused before a connection is made.
    const auto results =
            probeAll(f, { u"/to-other-loopback"_s, u"/to-mapped-loopback"_s, u"/to-mail-port"_s });
    // Path and the fragment its failure must contain. Only the first names the exact address
    // reached, 127.0.0.2.
    const std::pair<const char *, const char *> expected[] = {
        { "/to-other-loopback", "Adresse im eigenen Netz (Loopback): 127.0.0.2" },
        { "/to-mapped-loopback", "Adresse im eigenen Netz (Loopback)" },
        { "/to-mail-port", "gesperrter Port 25" },
    };
    for (const auto &[path, reason] : expected) {
        const ProbeResult &r = results.at(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_TRUE(r.failure.contains(QString::fromLatin1(reason)))
                << path << ": " << r.failure.toStdString();
    }

    // With no address allowed, the station itself and a name that resolves to loopback
    // are refused too.
    ProbeLimits strict = testLimits();
    strict.targets.allowedAddresses.clear();
    const QString port = QString::number(f.server.port());
    QList<CheckStation> stations { { 1, QString::fromStdString(f.url("/good")), u"direkt"_s, 0 },
        { 2, u"http://localhost:"_s + port + u"/good"_s, u"localhost"_s, 0 } };
    std::map<QString, ProbeResult> out;
    CatalogueCheck check(strict, 2);
    ASSERT_TRUE(check.run(
            stations, [&](const CheckStation &s, const ProbeResult &r) { out[s.name] = r; }));
    for (const auto &[name, r] : out) {
        EXPECT_FALSE(r.ok) << name.toStdString();
        EXPECT_TRUE(r.failure.contains(u"Adresse im eigenen Netz"_s))
                << name.toStdString() << ": " << r.failure.toStdString();
    }
    // Checks that both callbacks arrived, so the loop above cannot pass with an empty map.
    EXPECT_EQ(out.size(), 2u);
}

// Fault reports reorder the run: reported stations are probed before the rest.
TEST(StationProbe, ReportedStationsAreProbedFirst)
{
    test::StationFixtures f;
    QTemporaryDir root;
    PublishedList list;
    list.revision = u"1"_s;
    // Six stations all pointing at /good and told apart only by the nr query, so the fixture
    // server's request log shows the order in which they were probed.
    for (int nr = 1; nr <= 6; ++nr)
        list.lines << PublishedList::line({ QString::number(nr), u"S"_s + QString::number(nr),
                QString::fromStdString(f.url("/good")) + u"?nr="_s + QString::number(nr), u""_s,
                u""_s, u""_s, u""_s, u"128"_s, u""_s, u""_s });
    QFile out(publishedListPath(root.path()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(listFileBytes(list));
    out.close();

    CheckRequest request;
    request.root = root.path();
    // One connection makes probes run one after another, so request order equals probe order.
    request.settings.connections = 1;
    request.settings.limits = testLimits();
    request.now = QDateTime::currentDateTimeUtc();
    // One report names station 5 by number, the other names station 3 by its stream address;
    // either way matches a listed station.
    FaultReport byNumber;
    byNumber.nr = 5;
    FaultReport byAddress;
    byAddress.stream = QString::fromStdString(f.url("/good")) + u"?nr=3"_s;
    request.reports = { byNumber, byAddress };
    CheckRun run;
    QString error;
    ASSERT_TRUE(runHealthCheck(request, &run, &error)) << error.toStdString();
    EXPECT_EQ(run.checked, 6);
    std::vector<std::string> order;
    for (const auto &r : f.server.requests())
        order.push_back(r.target);
    ASSERT_EQ(order.size(), 6u);
    // byNumber (5) was given before byAddress (3), yet 3 comes first. Reported stations are
    // therefore ordered by their place in the list, not by the order of the reports; the
    // unreported ones follow, starting with 1.
    EXPECT_EQ(order[0], "/good?nr=3") << "the reported ones first, in list order";
    EXPECT_EQ(order[1], "/good?nr=5");
    EXPECT_EQ(order[2], "/good?nr=1");
}

// ---- rules ----

ProbeResult good(const QString &name = u"Sender"_s, int kbps = 128)
{
    // A successful probe with the given ICY name, codec mp3 and stream rate; all other fields keep
    // their defaults.
    ProbeResult r;
    r.ok = true;
    r.icyName = name;
    r.codec = u"mp3"_s;
    r.streamBitrate = kbps;
    return r;
}

ProbeResult failed()
{
    // A probe result with only a failure text set; the rules tests use it as a failed check.
    ProbeResult r;
    r.failure = u"Verbindung abgelehnt"_s;
    return r;
}

// A station is dropped only when both hold: at least 72 h since its first failure and at least
// four failed checks. Case one fails at 0, 6, 12, 66 and 72 h; the fourth failure (66 h) is too
// early, the fifth (72 h) meets both, hence index 4. In the last case the ok check at 60 h resets
// the count. Failures at 66, 90, 120 and 140 h then give four checks over 74 h, so the drop is at
// index 5.
TEST(HealthRules, DroppedOnlyAfterThreeDaysAndFourFailedChecks)
{
    // Times are passed to judgeStation in seconds, so hours are multiplied by 3600.
    constexpr qint64 h = 3600;
    const HealthRuleSettings settings;
    const ListedStation listed { 7, u"http://a/s"_s, u"Sender"_s, 128 };
    // Checks at these hours with these outcomes; the drop is expected at the marked one.
    struct Case {
        const char *what;
        std::vector<std::pair<qint64, bool>> checks; // hour, ok
        int dropAt; // index of the check that drops, -1: never
    };
    const Case cases[] = {
        { "every 6 h failing: dropped at 72 h",
                { { 0, false }, { 6, false }, { 12, false }, { 66, false }, { 72, false } }, 4 },
        { "three days but only three checks", { { 0, false }, { 36, false }, { 72, false } }, -1 },
        { "a fourth check after the three days drops",
                { { 0, false }, { 36, false }, { 72, false }, { 78, false } }, 3 },
        { "many checks within two days",
                { { 0, false }, { 6, false }, { 12, false }, { 18, false }, { 24, false },
                        { 47, false } },
                -1 },
        { "back before the limit, the count starts anew",
                { { 0, false }, { 24, false }, { 48, false }, { 60, true }, { 66, false },
                        { 90, false }, { 120, false } },
                -1 },
        { "back, then failing three days again",
                { { 0, false }, { 60, true }, { 66, false }, { 90, false }, { 120, false },
                        { 140, false } },
                5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty history, and each decision's next state feeds the
        // following check. Only the first drop is recorded.
        StationHealth state;
        int droppedAt = -1;
        for (std::size_t i = 0; i < c.checks.size(); ++i) {
            const auto [hour, ok] = c.checks[i];
            const HealthDecision d =
                    judgeStation(listed, state, ok ? good() : failed(), hour * h, settings);
            if (d.drop && droppedAt < 0)
                droppedAt = int(i);
            state = d.next;
        }
        EXPECT_EQ(droppedAt, c.dropAt);
    }
}

// A permanent move is followed only to a different address and only when the target is the same
// station: the name matches, or codec and rate agree, or (with no history) the list's name matches
// loosely. A rate is corrected when it clearly differs: 127 against 128 is kept, 96 is taken, and
// 0 counts as unknown.
TEST(HealthRules, MovesAndBitRates)
{
    const HealthRuleSettings settings;
    const ListedStation listed { 7, u"http://a.example/s"_s, u"Radio Eins"_s, 128 };
    StationHealth before;
    before.url = listed.url;
    before.icyName = u"Radio Eins"_s;
    before.codec = u"mp3"_s;
    before.bitrate = 128;
    // Turns a probe into one that was redirected to the given address, permanently or not.
    const auto moved = [](ProbeResult r, const QString &to, bool permanent) {
        r.redirected = true;
        r.permanent = permanent;
        r.finalUrl = to;
        return r;
    };
    struct Case {
        const char *what;
        ProbeResult probe;
        StationHealth before;
        std::optional<QString> moveTo;
        std::optional<int> bitrate;
    };
    const Case cases[] = {
        { "permanent, same name", moved(good(u"Radio Eins"_s), u"https://b.example/s"_s, true),
                before, u"https://b.example/s"_s, {} },
        { "permanent, name differs, codec and rate agree",
                moved(good(u"Anderer Name"_s), u"https://b.example/s"_s, true), before,
                u"https://b.example/s"_s, {} },
        { "permanent, first check: the list's name agrees",
                moved(good(u"radio  eins!"_s), u"https://b.example/s"_s, true), StationHealth {},
                u"https://b.example/s"_s, {} },
        { "permanent to another station: neither moved nor its rate taken",
                moved(good(u"Ganz anders"_s, 64), u"https://c.example/x"_s, true), before, {}, {} },
        { "temporary", moved(good(u"Radio Eins"_s), u"https://b.example/s"_s, false), before, {},
                {} },
        { "permanent to the same address in other letters",
                moved(good(u"Radio Eins"_s), u"HTTP://A.EXAMPLE/s/"_s, true), before, {}, {} },
        { "rate wobbles a little", good(u"Radio Eins"_s, 127), before, {}, {} },
        { "rate differs", good(u"Radio Eins"_s, 96), before, {}, 96 },
        { "rate unknown", good(u"Radio Eins"_s, 0), before, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HealthDecision d = judgeStation(listed, c.before, c.probe, 1000, settings);
        EXPECT_FALSE(d.drop);
        EXPECT_EQ(d.moveTo, c.moveTo);
        EXPECT_EQ(d.bitrate, c.bitrate);
        if (d.moveTo) {
            // When a move is followed, the returned state already carries the new address, so
            // later checks continue the same history.
            EXPECT_EQ(d.next.url, *d.moveTo) << "the history follows the station";
        }
    }

    // Both switches off: a permanent move with a differing rate yields neither a move nor a
    // correction.
    HealthRuleSettings off;
    off.followMoves = false;
    off.correctBitrates = false;
    const HealthDecision d = judgeStation(listed, before,
            moved(good(u"Radio Eins"_s, 96), u"https://b.example/s"_s, true), 1000, off);
    EXPECT_FALSE(d.moveTo);
    EXPECT_FALSE(d.bitrate);

    // A new address in the list (a new catalogue) starts its history anew.
    StationHealth failing = before;
    failing.failingSince = 0;
    failing.failedChecks = 9;
    const ListedStation elsewhere { 7, u"http://new.example/s"_s, u"Radio Eins"_s, 128 };
    const HealthDecision fresh = judgeStation(elsewhere, failing, failed(), 10 * 86400, settings);
    EXPECT_FALSE(fresh.drop);
    EXPECT_EQ(fresh.next.failedChecks, 1);
}

// ---- the whole check, publishing ----

struct Listed {
    int nr;
    const char *name;
    std::string url;
    const char *bitrate;
};

// Empty bytes when the file cannot be opened, so a missing file compares unequal to any non-empty
// content.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a list with a fixed revision and date. Every station gets the same genre, country, city,
// language and web address; only number, name, address and rate vary.
QByteArray fixtureList(const std::vector<Listed> &stations)
{
    PublishedList list;
    list.revision = u"20260822"_s;
    list.datum = u"22.08.2026"_s;
    for (const Listed &s : stations) {
        list.lines << PublishedList::line({ QString::number(s.nr), QString::fromUtf8(s.name),
                QString::fromStdString(s.url), u"Pop"_s, u"GER"_s, u"Berlin"_s, u"ger"_s,
                QString::fromLatin1(s.bitrate), u"https://web.example/"_s, u""_s });
    }
    return listFileBytes(list);
}

// Each test gets its own fixture stations and temporary root, with the published list written
// there before the test body runs.
class HealthCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        dead = u"http://127.0.0.1:"_s + QString::number(test::closedPort()) + u"/dead"_s;
        // Expected outcomes of the first run: stations 1, 3, 4, 5, 6, 10 and 11 answer; 2, 7, 8
        // and 9 fail. Station 12 has an empty line and is no station.
        stations = {
            { 1, "Gute Welle", f.url("/good"), "128" }, { 2, "Tot", dead.toStdString(), "128" },
            { 3, "Umzug Radio", f.url("/old-permanent"), "128" },
            { 4, "Gute Welle", f.url("/old-temporary"), "128" },
            { 5, "Falsche Rate", f.url("/wrong-rate"), "128" },
            { 6, "HLS", f.url("/hls/master.m3u8"), "096" }, { 7, "Langsam", f.url("/slow"), "128" },
            { 8, "Rauschen", f.url("/garbage"), "128" },
            { 9, "Wieder da", f.url("/comeback"), "128" },
            { 10, "Liste", f.url("/list.pls"), "128" },
            { 11, "Fremd", f.url("/old-elsewhere"), "128" },
            { 12, "", "", "" }, // a station that left long ago
        };
        QFile out(publishedListPath(root.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fixtureList(stations));
    }

    // A list of a dozen stations: every change is a large share of it, so the limits of a
    // real catalogue would hold every run back. The limits have a test of their own.
    CheckRequest request(const QDateTime &now) const
    {
        CheckRequest r;
        r.root = root.path();
        r.settings.connections = 16;
        r.settings.limits = testLimits();
        r.settings.maxDroppedPercent = 100;
        r.settings.maxChangedPercent = 100;
        r.now = now;
        return r;
    }
    // Uses EXPECT rather than ASSERT, so a failed run still returns its CheckRun and the test goes
    // on to report the following mismatches.
    CheckRun check(const QDateTime &now) { return check(request(now)); }
    CheckRun check(const CheckRequest &r)
    {
        CheckRun run;
        QString error;
        EXPECT_TRUE(runHealthCheck(r, &run, &error)) << error.toStdString();
        return run;
    }

    // Reads the list back as Latin-1 and parses it with the player's parser, so every published
    // revision is also checked for the player's format.
    ListUpdateFile published() const
    {
        QFile in(publishedListPath(root.path()));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return parseListUpdateFile(QString::fromLatin1(in.readAll()));
    }

    // Returns null when no row has that number; several callers dereference the result directly.
    static const StationDatabase::CatalogueRow *row(const ListUpdateFile &file, int nr)
    {
        for (const auto &r : file.rows) {
            if (r.nr == nr)
                return &r;
        }
        return nullptr;
    }

    test::StationFixtures f;
    QTemporaryDir root;
    QString dead;
    std::vector<Listed> stations;
};

// A whole-list outage must never be published unchecked: the run either does not count or is held
// back by the limits.
TEST_F(HealthCheckTest, AnOutageOfTheCheckersOwnNetworkNeverEmptiesTheList)
{
    // 100 stations that all stop answering, as when the checker's own network is down.
    std::vector<Listed> many;
    for (int nr = 1; nr <= 100; ++nr)
        many.push_back({ nr, "Sender", (dead + u'/' + QString::number(nr)).toStdString(), "128" });
    {
        QFile out(publishedListPath(root.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(fixtureList(many));
    }
    const QByteArray before = fileBytes(publishedListPath(root.path()));
    const QDateTime t0 = QDateTime::fromString(u"2027-03-01T06:00:00Z"_s, Qt::ISODate);

    // With a reachability address that does not answer either, a run counts nowhere.
    CheckRequest cut = request(t0);
    cut.settings.maxDroppedPercent = 2;
    cut.settings.maxChangedPercent = 5;
    cut.settings.reachability = { dead };
    CheckRun skipped;
    QString error;
    // When the reachability address fails, the run is refused with an error and records nothing,
    // as the store check below shows.
    EXPECT_FALSE(runHealthCheck(cut, &skipped, &error));
    EXPECT_TRUE(error.contains(u"zählt nicht"_s)) << error.toStdString();
    {
        HealthStore store(healthDatabasePath(root.path()));
        ASSERT_TRUE(store.open(&error));
        EXPECT_FALSE(store.lastRun().has_value()) << "nothing recorded";
    }

    // Without one, the runs go on over faked days; the fourth would drop every station,
    // and the limits hold it back.
    CheckRequest outage = cut;
    outage.settings.reachability.clear();
    CheckRun last;
    // Runs on days 0 to 4. From the fourth run (72 h and four failures) every station would be
    // dropped; 100 of 100 is far above 2 %, so the run is held back and nothing is dropped or
    // published.
    for (int day = 0; day <= 4; ++day) {
        outage.now = t0.addDays(day);
        last = check(outage);
    }
    EXPECT_TRUE(last.complete);
    EXPECT_EQ(last.failing, 100);
    EXPECT_EQ(last.dropped, 0);
    EXPECT_TRUE(last.revision.isEmpty());
    EXPECT_TRUE(last.held.contains(u"100 von 100 Sendern wären gestrichen worden"_s))
            << last.held.toStdString();
    // Byte-for-byte comparison: a held run leaves the published file exactly as it was.
    EXPECT_EQ(fileBytes(publishedListPath(root.path())), before) << "nothing published";
    {
        HealthStore store(healthDatabasePath(root.path()));
        ASSERT_TRUE(store.open(&error));
        // The report over the last runs mentions the held-back run and the option that releases
        // it.
        const QString report = reportText(readOverview(store, 3));
        EXPECT_TRUE(report.contains(u"zurückgehalten"_s)) << report.toStdString();
        EXPECT_TRUE(report.contains(u"--freigeben"_s));
    }

    // The operator looked and publishes it all the same.
    outage.settings.publishBeyondLimits = true;
    outage.now = t0.addDays(5);
    const CheckRun released = check(outage);
    EXPECT_TRUE(released.held.isEmpty());
    EXPECT_EQ(released.dropped, 100);
    EXPECT_FALSE(released.revision.isEmpty());
}

// Runs on four consecutive days over the fixture list, checking counts, the published file and
// finally the report and the change export.
TEST_F(HealthCheckTest, TheListHealsOverDaysAndThePlayersParserTakesEachRevision)
{
    const QDateTime t0 = QDateTime::fromString(u"2027-03-01T06:00:00Z"_s, Qt::ISODate);

    const CheckRun first = check(t0);
    EXPECT_TRUE(first.complete);
    // Twelve lines, eleven stations; station 12's empty line is not probed.
    EXPECT_EQ(first.checked, 11) << "the empty line is no station";
    EXPECT_EQ(first.reachable, 7);
    EXPECT_EQ(first.failing, 4) << "dead, slow, garbage, not yet back";
    // Only station 3 moves, since 4 was redirected temporarily and 11 went to another station.
    // Only station 5 gets a correction; station 6 is listed as 096 and is not corrected.
    EXPECT_EQ(first.moved, 1);
    EXPECT_EQ(first.corrected, 1);
    EXPECT_EQ(first.dropped, 0);
    ASSERT_FALSE(first.revision.isEmpty());

    ListUpdateFile file = published();
    ASSERT_EQ(file.error, ListUpdateFile::Error::None)
            << "the player's parser takes it, check included";
    EXPECT_EQ(file.revision, first.revision);
    // The run sets a new revision in place of the fixture's, and the date follows the run time t0.
    EXPECT_NE(file.revision, u"20260822"_s);
    EXPECT_EQ(file.datum, u"01.03.2027"_s);
    // The line count still includes the empty line of station 12.
    EXPECT_EQ(file.lineCount, int(stations.size()));
    EXPECT_EQ(row(file, 3)->SenderUrl.toString().toStdString(), f.url("/new-permanent"))
            << "moved for good";
    EXPECT_EQ(row(file, 4)->SenderUrl.toString().toStdString(), f.url("/old-temporary"))
            << "temporary stays";
    EXPECT_EQ(row(file, 11)->SenderUrl.toString().toStdString(), f.url("/old-elsewhere"))
            << "a move to another station is not followed";
    // Corrected rates are written with three digits, 64 as 064.
    EXPECT_EQ(row(file, 5)->Bitrate.toString(), u"064"_s);
    EXPECT_EQ(row(file, 10)->SenderUrl.toString().toStdString(), f.url("/list.pls"))
            << "playlist kept";
    EXPECT_EQ(row(file, 1)->SenderName.toString(), u"Gute Welle"_s);

    // Nothing new: nothing published.
    const CheckRun second = check(t0.addDays(1));
    EXPECT_EQ(second.moved + second.corrected + second.dropped, 0);
    EXPECT_TRUE(second.revision.isEmpty());
    EXPECT_EQ(published().revision, first.revision);

    // From the third run on, station 9 answers again. It has failed only twice, on days 0 and 1,
    // so its count starts anew.
    f.comebackPlays = true;
    check(t0.addDays(2));
    // On day 3, stations 2, 7 and 8 have failed since t0, which is 72 h and four checks, so they
    // are dropped.
    const CheckRun fourth = check(t0.addDays(3));
    EXPECT_EQ(fourth.dropped, 3) << "dead, slow and garbage: failing 3 days in 4 checks";
    file = published();
    ASSERT_EQ(file.error, ListUpdateFile::Error::None);
    EXPECT_EQ(file.revision, fourth.revision);
    // A dropped station keeps its line and number, but the line is emptied.
    for (const int nr : { 2, 7, 8 }) {
        SCOPED_TRACE(nr);
        ASSERT_TRUE(row(file, nr));
        EXPECT_TRUE(row(file, nr)->SenderName.isEmpty());
        EXPECT_TRUE(row(file, nr)->SenderUrl.isEmpty()) << "its line empties the row";
    }
    EXPECT_EQ(row(file, 9)->SenderName.toString(), u"Wieder da"_s) << "back before the limit: kept";
    EXPECT_EQ(row(file, 3)->SenderUrl.toString().toStdString(), f.url("/new-permanent"));

    // Dropped stations are not probed again; the report and the export say what happened.
    const CheckRun fifth = check(t0.addDays(4));
    EXPECT_EQ(fifth.checked, 8);
    HealthStore store(healthDatabasePath(root.path()));
    QString error;
    ASSERT_TRUE(store.open(&error));
    const QString report = reportText(readOverview(store));
    EXPECT_TRUE(report.contains(u"Geprüft: 8"_s)) << report.toStdString();
    const QString exported = exportChanges(store.changes());
    const QStringList lines = exported.split(u'\n', Qt::SkipEmptyParts);
    // One header line and five changes: the move of 3, the rate of 5 and the drops of 2, 7 and 8.
    // The move is stamped with t0 and the drops with day 3, in ISO UTC form.
    ASSERT_EQ(lines.size(), 1 + 5) << exported.toStdString();
    EXPECT_EQ(lines[0], u"# art\tnr\talt\tneu\tname\tzeit"_s);
    EXPECT_TRUE(
            exported.contains(u"umgezogen\t3\t"_s + QString::fromStdString(f.url("/old-permanent"))
                    + u'\t' + QString::fromStdString(f.url("/new-permanent"))
                    + u"\tUmzug Radio\t2027-03-01T06:00:00Z"_s))
            << exported.toStdString();
    EXPECT_TRUE(exported.contains(u"bitrate\t5\t128\t64\tFalsche Rate\t"_s));
    EXPECT_TRUE(
            exported.contains(u"gestrichen\t2\t"_s + dead + u"\t\tTot\t2027-03-04T06:00:00Z"_s));
}

// The run takes a lock file in the root. While another holder keeps it, the run fails with this
// message before any station is probed.
TEST_F(HealthCheckTest, OneRunAtATimePerRoot)
{
    QLockFile held(QDir(root.path()).filePath(u".health.lock"_s));
    ASSERT_TRUE(held.tryLock(0));
    CheckRequest request;
    request.root = root.path();
    request.now = QDateTime::currentDateTimeUtc();
    CheckRun run;
    QString error;
    EXPECT_FALSE(runHealthCheck(request, &run, &error));
    EXPECT_EQ(error, u"Eine Senderprüfung läuft schon in diesem Ordner"_s);
    EXPECT_TRUE(f.server.requests().empty()) << "no station probed";
}

// A list file that does not parse as a list must make the run fail, and the file must stay byte
// for byte as it was.
TEST_F(HealthCheckTest, AListThatIsNoListIsRefusedAndLeftAlone)
{
    const QByteArray page = "<!DOCTYPE html>\n<html>\n</html>\n";
    {
        QFile out(publishedListPath(root.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(page);
    }
    CheckRequest request;
    request.root = root.path();
    request.now = QDateTime::currentDateTimeUtc();
    CheckRun run;
    QString error;
    EXPECT_FALSE(runHealthCheck(request, &run, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile in(publishedListPath(root.path()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), page);
}

// The list text has a header line, three numbered stations, one line without a number and an empty
// last line.
TEST(ListPublisher, ChangesTouchOnlyTheirFieldsAndKeepOtherLines)
{
    const QByteArray text = "rev\xB2"
                            "01.01.2027\xB2"
                            "x\n"
                            "1\xB2"
                            "Eins\xB2http://a/1\xB2Pop\xB2GER\xB2\xB2ger\xB2"
                            "128\xB2http://w\xB2\xB2mehr\n"
                            "\xB2ohne Nummer\n"
                            "2\xB2Zwei\xB2http://a/2\xB2Rock\xB2GER\xB2\xB2ger\xB2\xB2\xB2\n"
                            "3\xB2\xC4rger\xB2http://a/3\xB2Rock\xB2GER\xB2\xB2ger\xB2"
                            "064\xB2\xB2\n"
                            "\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"listupdate.txt"_s);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    PublishedList list;
    QString error;
    ASSERT_TRUE(readPublishedList(path, &list, &error)) << error.toStdString();
    // Only the three numbered lines count as stations; the header and the line without a number do
    // not.
    EXPECT_EQ(list.stations().size(), 3);
    // Move station 1, set station 2's rate, drop 3, and drop 99, which has no line. Only changes
    // that find a line come back as applied, hence three.
    const QList<ListChange> applied = applyChanges(&list,
            { { 0, 1, ListChange::Kind::Moved, {}, u"http://a/1"_s, u"https://b/1"_s },
                    { 0, 2, ListChange::Kind::Bitrate, {}, {}, u"96"_s },
                    { 0, 3, ListChange::Kind::Dropped, {}, u"http://a/3"_s, {} },
                    { 0, 99, ListChange::Kind::Dropped, {}, u"http://a/99"_s, {} } });
    EXPECT_EQ(applied.size(), 3) << "no line for 99";
    ASSERT_TRUE(publishList(
            path, list, QDateTime::fromString(u"2027-05-06T07:08:09Z"_s, Qt::ISODate), &error));
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray written = in.readAll();
    // The header is rewritten on publishing, so only the lines after it are compared.
    const QByteArray body = written.mid(written.indexOf('\n') + 1);
    // Only the changed fields differ. Station 1's address, station 2's rate written with three
    // digits as 096, and station 3 emptied down to its number. The line without a number and the
    // empty line stay unchanged.
    EXPECT_EQ(body,
            QByteArray("1\xB2"
                       "Eins\xB2https://b/1\xB2Pop\xB2GER\xB2\xB2ger\xB2"
                       "128\xB2http://w\xB2\xB2mehr\n"
                       "\xB2ohne Nummer\n"
                       "2\xB2Zwei\xB2http://a/2\xB2Rock\xB2GER\xB2\xB2ger\xB2"
                       "096\xB2\xB2\n"
                       "3\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\n"
                       "\n"));
    const ListUpdateFile parsed = parseListUpdateFile(QString::fromLatin1(written));
    ASSERT_EQ(parsed.error, ListUpdateFile::Error::None);
    // The revision is the publish time as digits, year down to seconds: 2027-05-06T07:08:09 gives
    // 20270506070809. The date is day.month.year.
    EXPECT_EQ(parsed.revision, u"20270506070809"_s);
    EXPECT_EQ(parsed.datum, u"06.05.2027"_s);
    EXPECT_EQ(parsed.rows.size(), 3);
    // Hidden files are listed too, so a leftover temporary file would show up beside the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { u"listupdate.txt"_s })
            << "no temporary file left beside it";
}

} // namespace
