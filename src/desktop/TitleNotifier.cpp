/*
 * Sends desktop notifications through org.freedesktop.Notifications on the given connection, with
 * every call asynchronous. The constructor asks once for the server's capabilities, to learn
 * whether the body is read as markup. show then builds a Notify call and passes the id of the
 * previous notification, so the server replaces that one. Each answer stores the new id for the
 * next call and emits answered. A bus that is not connected turns both into no-ops.
 */
#include "TitleNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QUrl>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNotify, "kestrune.notify", QtWarningMsg)

namespace {
const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
} // namespace

TitleNotifier::TitleNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    const QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, u"GetCapabilities"_s);
    // The watcher is parented to this object, so it goes away with the notifier even if no answer
    // ever comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // On an error both flags keep their defaults: the body then goes out as plain text,
        // unescaped.
        if (!reply.isError()) {
            m_bodyMarkup = reply.value().contains(u"body-markup"_s);
            m_capabilitiesKnown = true;
        }
        w->deleteLater();
    });
}

void TitleNotifier::show(const QString &title, const QString &station, const QString &pictureFile)
{
    if (!m_bus.isConnected())
        return;
    // The icon is passed as a file URL, both as app_icon and as the image-path hint. An empty
    // picture file sends neither.
    const QString icon =
            pictureFile.isEmpty() ? QString() : QUrl::fromLocalFile(pictureFile).toString();
    QVariantMap hints { { u"desktop-entry"_s, u"kestrune"_s } };
    if (!icon.isEmpty())
        hints.insert(u"image-path"_s, icon);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    // Notify's arguments in order: application name, id to replace (0 for a new notification),
    // icon, summary, body, actions (none), hints, and expiry −1, which leaves the time-out to the
    // server.
    call << u"Kestrune"_s << m_lastId << icon << title
         << (m_bodyMarkup ? station.toHtmlEscaped() : station) << QStringList() << hints
         << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            qCInfo(lcNotify) << "no notification:" << reply.error().message();
            return;
        }
        // Stored before emitting, so a test reacting to answered already sees the new id in
        // lastId.
        m_lastId = reply.value();
        emit answered(m_lastId);
    });
}
