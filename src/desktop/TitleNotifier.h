#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Desktop notifications of new titles through org.freedesktop.Notifications on the
// session bus. Each notification replaces the one before (its id is kept), so titles do
// not pile up. Calls never wait for the notification server; without a bus or a server
// nothing is shown and nothing fails. GUI thread.
class TitleNotifier : public QObject {
    Q_OBJECT
public:
    explicit TitleNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // The title as summary, the station's name as body, the picture as icon.
    void show(const QString &title, const QString &station, const QString &pictureFile);

    // The id the server gave the last notification; 0 before the first answer.
    uint lastId() const { return m_lastId; }
    // The server has said whether it reads markup.
    bool capabilitiesKnown() const { return m_capabilitiesKnown; }

signals:
    // The server answered a notification (tests).
    void answered(uint id);

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
    // The server reads the body as markup (then its text is escaped); unknown until the
    // server has named its capabilities, and then plain.
    bool m_bodyMarkup = false;
    bool m_capabilitiesKnown = false;
};
