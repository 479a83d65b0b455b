// The media controls and the title notifications on the test command's private session
// bus, seen from a client connection of their own, as the desktop sees them. The
// window plays from a stream server of our own; the notification server is this test.
#include "DesktopFixture.h"
#include "DesktopIntegration.h"
#include "Knob.h"
#include "MprisService.h"
#include "TitleNotifier.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// These are the bus name, object path and both interfaces the service publishes, taken from
// MprisService so the client addresses the same object. Property access goes through the standard
// D-Bus properties interface.
const QString kBus = QString::fromLatin1(MprisService::kBusName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kRoot = QString::fromLatin1(MprisService::kRootInterface);
const QString kPlayer = QString::fromLatin1(MprisService::kPlayerInterface);
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

// A map inside a variant arrives as a D-Bus argument still to be read.
QVariantMap asMap(const QVariant &v)
{
    // A map nested in a D-Bus variant reaches Qt as an unread QDBusArgument, and streaming it out
    // decodes the dictionary. Plain maps pass straight through toMap.
    if (v.canConvert<QDBusArgument>()) {
        QVariantMap m;
        v.value<QDBusArgument>() >> m;
        return m;
    }
    return v.toMap();
}

// A port on 127.0.0.1 that nobody listens on: a connection to it is refused at once.
quint16 closedPort()
{
    // Binding to port 0, the zero-initialized sin_port, lets the kernel pick a free loopback port,
    // which getsockname reads back. The socket never listens and is closed before returning. If
    // socket, bind or getsockname fails, 1 is returned instead.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(a.sin_port) : 1;
}

} // namespace

// Records the PropertiesChanged signals the client receives.
class PropertyRecorder : public QObject {
    Q_OBJECT
public:
    // Holds each signal's interface name and changed properties, in arrival order. Invalidated
    // property names are not kept.
    QList<QPair<QString, QVariantMap>> changes;
    // The values one property took, in order.
    QVariantList values(const QString &name) const
    {
        // Searches every recorded change regardless of interface, so one property's values come
        // out in announcement order, for example Volume as 0.6 and then 0.25.
        QVariantList out;
        for (const auto &c : changes) {
            if (c.second.contains(name))
                out << c.second.value(name);
        }
        return out;
    }
public slots:
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        changes << qMakePair(interface, properties);
    }
};

// The desktop's notification server, as far as the test needs one: it answers the
// capabilities, gives each new notification an id, keeps a replaced one's id, and
// records the calls that come from the window's connection.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as received, together with the id the server answered.
    struct Call {
        QString app;
        uint replacesId;
        QString icon, summary, body;
        QVariantMap hints;
        uint id;
    };
    QList<Call> calls;
    QString acceptFrom; // the sender whose calls count (other test processes share the bus)

public slots:
    // Advertises body markup. The last test expects the body escaped to match, with "Rock & Pop"
    // arriving as "Rock &amp; Pop".
    QStringList GetCapabilities() { return { u"body"_s, u"body-markup"_s }; }
    uint Notify(const QString &app, uint replacesId, const QString &icon, const QString &summary,
            const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        // A nonzero replacesId keeps that id; otherwise ids count up from 41. The first
        // notification therefore gets 41, and every replacement answers 41 again. Calls from other
        // senders still get an id but are not recorded. message() comes from QDBusContext and
        // refers to the call being served.
        const uint id = replacesId != 0 ? replacesId : m_next++;
        if (message().service() == acceptFrom)
            calls << Call { app, replacesId, icon, summary, body, hints, id };
        return id;
    }

private:
    uint m_next = 41;
};

namespace {

class DesktopBusTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        // This is checked before the fixture builds the window, so without a bus nothing is
        // started.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (the test command starts a private one)";
        DesktopFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A separately named connection has its own unique bus name. The test's calls therefore
        // pass through the bus daemon as another program's would.
        client = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"desktop-client"_s));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override
    {
        // The fixture tears down first, then the client and the notification connection. A named
        // connection stays open in Qt until disconnectFromBus, so resetting the pointer alone does
        // not close it.
        DesktopFixture::TearDown();
        client.reset();
        QDBusConnection::disconnectFromBus(u"desktop-client"_s);
        if (notifications) {
            notifications->unregisterService(u"org.freedesktop.Notifications"_s);
            notifications.reset();
            QDBusConnection::disconnectFromBus(u"notification-server"_s);
        }
    }

    // The window as the program starts it: on the session bus.
    void startOnTheBus()
    {
        // The flag is read when the window loads, so the window is rebuilt with it set.
        env.sessionBus = true;
        restart();
        ASSERT_TRUE(window->desktop()->mpris()->isRunning());
    }

    // A call from the client; the window answers on this thread meanwhile.
    QDBusMessage call(const QDBusMessage &message)
    {
        // The call is asynchronous with a 5 s timeout, and waitFor turns the event loop until the
        // reply or the timeout error arrives. A blocking call would hold this thread, which is
        // also the window's, and keep it from answering. The 6 s wait outlasts the call's timeout.
        QDBusPendingCallWatcher watcher(client->asyncCall(message, 5000));
        waitFor([&] { return watcher.isFinished(); }, 6000);
        return watcher.reply();
    }
    QDBusMessage method(const QString &interface, const QString &name)
    {
        return call(QDBusMessage::createMethodCall(kBus, kPath, interface, name));
    }
    QVariant property(const QString &interface, const QString &name)
    {
        // Properties.Get takes the interface and the property name and answers a variant wrapped
        // in QDBusVariant, which is unwrapped here.
        QDBusMessage get = QDBusMessage::createMethodCall(kBus, kPath, kProperties, u"Get"_s);
        get << interface << name;
        const QDBusMessage reply = call(get);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    void listen(PropertyRecorder &recorder)
    {
        // Subscribes on the client connection to the player's bus name and object path only. The
        // old-style SLOT signature must match the slot's parameter types.
        ASSERT_TRUE(client->connect(kBus, kPath, kProperties, u"PropertiesChanged"_s, &recorder,
                SLOT(changed(QString, QVariantMap, QStringList))));
    }
    void serveNotifications()
    {
        // Exports the server's slots at the standard path and claims the notification service name
        // on a connection of its own. Only calls from the window's default session connection are
        // recorded, matched by its unique base name.
        notifications = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                QDBusConnection::SessionBus, u"notification-server"_s));
        ASSERT_TRUE(notifications->registerObject(
                u"/org/freedesktop/Notifications"_s, &server, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(notifications->registerService(u"org.freedesktop.Notifications"_s));
        server.acceptFrom = QDBusConnection::sessionBus().baseService();
    }

    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<QDBusConnection> notifications;
    NotificationServer server;
};

TEST_F(DesktopBusTest, TheDesktopSeesAndDrivesThePlayer)
{
    startOnTheBus();
    EXPECT_TRUE(client->interface()->isServiceRegistered(kBus).value());
    PropertyRecorder recorder;
    listen(recorder);

    struct Expect {
        QString interface, name;
        QVariant value;
    };
    // Each fixed property is read through Properties.Get, and any failure is labelled with the
    // property's name. PlaybackStatus is Stopped because nothing has played yet in this run.
    const Expect fixed[] = {
        { kRoot, u"Identity"_s, u"Kestrune"_s },
        { kRoot, u"DesktopEntry"_s, u"kestrune"_s },
        { kRoot, u"CanQuit"_s, true },
        { kRoot, u"CanRaise"_s, true },
        { kRoot, u"HasTrackList"_s, false },
        { kPlayer, u"PlaybackStatus"_s, u"Stopped"_s },
        { kPlayer, u"CanSeek"_s, false },
        { kPlayer, u"CanControl"_s, true },
        { kPlayer, u"CanPlay"_s, true },
        { kPlayer, u"CanPause"_s, true },
        { kPlayer, u"CanGoNext"_s, true },
        { kPlayer, u"CanGoPrevious"_s, true },
    };
    for (const Expect &e : fixed)
        EXPECT_EQ(property(e.interface, e.name), e.value) << e.name.toStdString();

    // "Vol. Gesamt" both ways.
    window->Knob1()->setValue(60);
    // Knob value 60 reads as volume 0.6. Setting 0.25 over the bus moves the knob to 25, and both
    // values are announced in that order.
    EXPECT_DOUBLE_EQ(property(kPlayer, u"Volume"_s).toDouble(), 0.6);
    QDBusMessage set = QDBusMessage::createMethodCall(kBus, kPath, kProperties, u"Set"_s);
    set << kPlayer << u"Volume"_s << QVariant::fromValue(QDBusVariant(0.25));
    EXPECT_EQ(call(set).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(window->Knob1()->value(), 25);
    ASSERT_TRUE(waitFor([&] { return recorder.values(u"Volume"_s).size() >= 2; }, 5000));
    EXPECT_EQ(recorder.values(u"Volume"_s), QVariantList({ 0.6, 0.25 }));

    // Play: the current station (1), its stream, its titles.
    method(kPlayer, u"Play"_s);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    EXPECT_EQ(window->AktNr(), 1);
    // The first announced status must be Playing, and a later Get must agree.
    ASSERT_TRUE(waitFor([&] { return !recorder.values(u"PlaybackStatus"_s).isEmpty(); }, 5000));
    EXPECT_EQ(recorder.values(u"PlaybackStatus"_s).first().toString(), u"Playing"_s);
    EXPECT_EQ(property(kPlayer, u"PlaybackStatus"_s).toString(), u"Playing"_s);

    // Titles follow in PropertiesChanged, each a track of its own.
    QList<QVariantMap> titled;
    // The list is rebuilt from all recorded Metadata on every poll, skipping maps without an
    // artist, until two titled ones exist.
    ASSERT_TRUE(waitFor(
            [&] {
                titled.clear();
                for (const QVariant &v : recorder.values(u"Metadata"_s)) {
                    const QVariantMap m = asMap(v);
                    if (m.contains(u"xesam:artist"_s))
                        titled << m;
                }
                return titled.size() >= 2;
            },
            10000));
    // The stream's "Künstlerin - Lied n" is expected split into the artist list ["Künstlerin"] and
    // a title starting "Lied ". Two consecutive titles must differ and carry different track ids.
    const QVariantMap &first = titled[0], &second = titled[1];
    EXPECT_EQ(first.value(u"xesam:artist"_s).toStringList(), QStringList { u"Künstlerin"_s });
    EXPECT_TRUE(first.value(u"xesam:title"_s).toString().startsWith(u"Lied "_s));
    EXPECT_NE(first.value(u"xesam:title"_s), second.value(u"xesam:title"_s));
    EXPECT_NE(first.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(),
            second.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path());
    // The station's name as the window shows it: the server's own, not the list's.
    EXPECT_EQ(window->lblName()->text(), u"Lokalradio"_s);
    EXPECT_EQ(first.value(u"xesam:album"_s).toString(), u"Lokalradio"_s);
    EXPECT_EQ(first.value(u"xesam:url"_s).toString(), streamUrl());
    const QString art = first.value(u"mpris:artUrl"_s).toString();
    EXPECT_TRUE(art.startsWith(u"file:///"_s) && art.endsWith(u"/icon.png"_s))
            << "the station has no picture: the fallback; " << art.toStdString();
    // The metadata read through Get must name the same album as the announced metadata.
    const QVariantMap now = asMap(property(kPlayer, u"Metadata"_s));
    EXPECT_EQ(now.value(u"xesam:album"_s).toString(), u"Lokalradio"_s);

    // Stop, and pause, which stops too: live radio does not wait.
    method(kPlayer, u"Stop"_s);
    // Checked without waiting: the player must already be stopped by the time the call's reply has
    // come back.
    EXPECT_TRUE(stopped());
    EXPECT_EQ(property(kPlayer, u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    method(kPlayer, u"PlayPause"_s);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    method(kPlayer, u"Pause"_s);
    EXPECT_TRUE(stopped());
    // The recorder may lag behind the calls, so the test waits for four recorded statuses before
    // comparing the whole sequence.
    ASSERT_TRUE(waitFor([&] { return recorder.values(u"PlaybackStatus"_s).size() >= 4; }, 5000));
    QStringList statuses;
    for (const QVariant &v : recorder.values(u"PlaybackStatus"_s))
        statuses << v.toString();
    EXPECT_EQ(statuses, QStringList({ u"Playing"_s, u"Stopped"_s, u"Playing"_s, u"Stopped"_s }));

    // Next through the list's rows (no presets here).
    method(kPlayer, u"Next"_s);
    EXPECT_NE(window->AktNr(), 1);
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    // The handlers append each message-box request to messages, so no box may have been requested
    // while switching stations.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DesktopBusTest, AFailedStartIsStoppedAtOnceAndTheControlsWorkWhileItsBoxStands)
{
    using Fd = StationDatabase::Field;
    // A URL on a port nobody listens on, so station 2's connection is refused at once.
    const QString refused = u"http://127.0.0.1:%1/"_s.arg(closedPort());
    ASSERT_TRUE(StationDatabase(dbPath()).updateStation(2, { { Fd::SenderUrl, refused } }));
    startOnTheBus();
    PropertyRecorder recorder;
    listen(recorder);
    // Station 1 plays first, so the later failure has a Playing status to turn into Stopped.
    // Exactly one status announcement is expected by then.
    window->MyButton2()->click();
    ASSERT_TRUE(waitFor([&] { return playing(); }, 8000));
    ASSERT_TRUE(waitFor([&] { return recorder.values(u"PlaybackStatus"_s).size() == 1; }, 5000));

    // The box waits for the user in an event loop of its own; meanwhile the desktop
    // asks for the status and presses Next.
    struct UnderTheBox {
        QString status;
        bool announced = false;
        qint16 station = 0;
        bool plays = false;
    } seen;
    int boxes = 0;
    // The handler runs where the box would wait for the user, inside the window's nested event
    // loop, so bus calls made from here get answered. Only the first box runs the checks; any
    // later one returns kOk at once, and boxes counts them all.
    MessageBox::setHandler([&](const MessageBox::Request &r) {
        messages << r;
        if (++boxes > 1)
            return MessageBox::kOk;
        // Sampled from inside the box, the status must already be Stopped and announced as the
        // second recorded status.
        seen.status = property(kPlayer, u"PlaybackStatus"_s).toString();
        seen.announced = waitFor(
                [&] {
                    const QVariantList v = recorder.values(u"PlaybackStatus"_s);
                    return v.size() == 2 && v.last() == u"Stopped"_s;
                },
                5000);
        // Next is pressed from the desktop while the box stands. The new station and whether it
        // plays within 8 s are kept for checking after the box closes.
        method(kPlayer, u"Next"_s);
        seen.station = window->AktNr();
        seen.plays = waitFor([&] { return playing(); }, 8000);
        return MessageBox::kOk;
    });
    // Station 2, with the refused URL, is loaded and started with the same button.
    window->LoadStation(2);
    window->MyButton2()->click();
    const bool boxShown = waitFor([&] { return !messages.isEmpty(); }, 8000);
    // Before any ASSERT can leave the test, the first handler is swapped for one that only
    // records, because it refers to this test's locals by reference.
    MessageBox::setHandler([this](const MessageBox::Request &r) {
        messages << r;
        return MessageBox::kOk;
    });
    ASSERT_TRUE(boxShown);
    EXPECT_TRUE(messages.first().text.startsWith(
            u"Momentan kann keine Verbindung mit diesem Sender aufgebaut werden!"_s));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(seen.status, u"Stopped"_s) << "not \"Playing\" behind the error box";
    EXPECT_TRUE(seen.announced) << "PropertiesChanged told the desktop at once";
    EXPECT_NE(seen.station, 2) << "Next went on to the next station";
    EXPECT_TRUE(seen.plays);
    EXPECT_TRUE(playing()) << "and it plays on when the box is closed";
    EXPECT_EQ(property(kPlayer, u"PlaybackStatus"_s).toString(), u"Playing"_s);
}

TEST_F(DesktopBusTest, RaiseShowsTheWindowAndQuitClosesIt)
{
    startOnTheBus();
    QSignalSpy closed(window.get(), &frmZarAridu::closed);
    window->hide(); // as in the tray
    // Raise must show a hidden window, and a second Raise must restore a minimized one.
    method(kRoot, u"Raise"_s);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    window->showMinimized();
    method(kRoot, u"Raise"_s);
    EXPECT_FALSE(window->isMinimized());
    window->hide();
    // A different value is written first, so reading "1" afterwards shows that Quit wrote the
    // settings back.
    store->setValue(u"Allgemein/AktNr"_s, u"99"_s);
    method(kRoot, u"Quit"_s);
    EXPECT_EQ(closed.count(), 1) << "the program ends with its window";
    EXPECT_EQ(store->value(u"Allgemein/AktNr"_s).toString(), u"1"_s) << "settings written";
}

TEST_F(DesktopBusTest, NewTitlesBecomeOneReplacedNotificationWhileTheWindowIsInactive)
{
    // The server names the station; the notification names it as the window does.
    DesktopFixture::server.route("/rockpop", [this](const auto &, auto &c) {
        // The same stream as the fixture's route, but it announces "Rock & Pop", whose ampersand
        // must reach the notification escaped.
        c.send(test::responseHead("ICY 200 OK",
                { "icy-name: Rock & Pop", "content-type: audio/mpeg",
                        "icy-metaint: " + std::to_string(kMetaint) }));
        c.send(test::interleaveIcy(mp3, kMetaint, titleAt));
        c.hold();
    });
    using Fd = StationDatabase::Field;
    ASSERT_TRUE(StationDatabase(dbPath()).updateStation(
            1, { { Fd::SenderUrl, QString::fromStdString(DesktopFixture::server.url("/rockpop")) } }));
    // The notification server is up before the window starts, and the test waits until the
    // window's notifier knows its capabilities.
    serveNotifications();
    startOnTheBus();
    ASSERT_TRUE(window->desktop()->notifier());
    ASSERT_TRUE(waitFor([&] { return window->desktop()->notifier()->capabilitiesKnown(); }, 5000));
    // Notifications are expected only while the window is not the active one, so the test requires
    // an inactive window after start.
    ASSERT_FALSE(window->isActiveWindow());

    window->MyButton2()->click();
    // Three calls cover a first notification and two replacements. Each must carry the app name,
    // the title as summary, the window's station name as an escaped body, an icon file URL and the
    // desktop-entry hint. Each later call must have a new summary and replace the previous call's
    // id.
    ASSERT_TRUE(waitFor([&] { return server.calls.size() >= 3; }, 10000));
    for (int i = 0; i < 3; ++i) {
        const NotificationServer::Call &c = server.calls[i];
        EXPECT_EQ(c.app, u"Kestrune"_s);
        EXPECT_TRUE(c.summary.startsWith(u"Künstlerin - Lied "_s)) << c.summary.toStdString();
        EXPECT_EQ(c.body, u"Rock &amp; Pop"_s) << "the window's name; the server reads markup";
        EXPECT_TRUE(c.icon.startsWith(u"file:///"_s) && c.icon.endsWith(u"/icon.png"_s));
        EXPECT_EQ(c.hints.value(u"desktop-entry"_s).toString(), u"kestrune"_s);
        if (i > 0) {
            EXPECT_NE(c.summary, server.calls[i - 1].summary) << "one per new title";
            EXPECT_EQ(c.replacesId, server.calls[i - 1].id) << "replaces, does not pile up";
        }
    }
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    // 41 is the server's first id, kept through every replacement.
    EXPECT_EQ(window->desktop()->notifier()->lastId(), 41u);

    // Switched off: titles go on, notifications do not.
    QSignalSpy titles(window->player(), &Player::titleChanged);
    // Triggering the action turns notifications off; two further titles are then awaited through
    // titleChanged.
    window->desktop()->notificationsAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return titles.count() >= 2; }, 10000));
    // Returns true if any title emitted to the spy matches a recorded summary, meaning a
    // notification went out for one of these titles.
    auto notified = [&](const QSignalSpy &spy) {
        for (const QList<QVariant> &args : spy) {
            for (const NotificationServer::Call &c : server.calls) {
                if (c.summary == args.at(0).toString())
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(notified(titles));

    // On again, but the window is the active one: the user sees the title there.
    window->desktop()->notificationsAction()->trigger();
    window->show();
    window->activateWindow();
    // Where the platform cannot make the window active, the rest is skipped, since an inactive
    // window would be expected to notify.
    if (!QTest::qWaitForWindowActive(window.get(), 3000))
        GTEST_SKIP() << "this platform does not activate windows";
    // Emissions from the switched-off stretch are cleared, so only titles shown while the window
    // is active are checked.
    titles.clear();
    ASSERT_TRUE(waitFor([&] { return titles.count() >= 2; }, 10000));
    EXPECT_FALSE(notified(titles));
}

} // namespace

#include "test_desktop_bus.moc"
