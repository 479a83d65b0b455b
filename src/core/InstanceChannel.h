#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The running instance listens on a local socket in the per-user runtime folder; a
// second start, which SingleInstance turns away, uses it to bring the running window
// forward. The only message is "raise"; anything else is ignored.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // socketPath empty: a per-user socket beside the instance lock.
    explicit InstanceChannel(const QString &socketPath = {}, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening. Only the holder of the instance lock calls this, so a socket
    // left by a crashed instance is removed first. False when it cannot listen.
    bool listen();

    // From a second start: asks the running instance to come forward. False when none
    // answers in time. Blocking.
    static bool askToRaise(const QString &socketPath = {}, int timeoutMs = 2000);

    static QString defaultSocketPath();

signals:
    void raiseRequested();

private:
    void accept();

    QString m_path;
    QLocalServer *m_server;
};
