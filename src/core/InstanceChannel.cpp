/*
 * A QLocalServer open only to the current user accepts connections, and each connection is read
 * once for the fixed line "raise\n"; a match emits raiseRequested. The static askToRaise is the
 * other side: it connects, writes that line and disconnects, waiting up to the timeout at each
 * step. The constructor and askToRaise both turn an empty path into the same default socket beside
 * the lock file.
 */
#include "InstanceChannel.h"

#include "SingleInstance.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
}

InstanceChannel::InstanceChannel(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_path(socketPath.isEmpty() ? defaultSocketPath() : socketPath)
    , m_server(new QLocalServer(this))
{
    // Only this user may talk to the running instance.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath()
{
    return QFileInfo(SingleInstance::defaultLockPath()).absolutePath() + u"/kestrune.socket"_s;
}

bool InstanceChannel::listen()
{
    // removeServer deletes a socket file left by a crashed instance; without this, listen would
    // fail on the existing name.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

void InstanceChannel::accept()
{
    // All pending connections are taken in one loop, because one newConnection signal may stand
    // for several.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; a peer that sends more is not listened to further.
            if (socket->bytesAvailable() < kRaise.size())
                return;
            const QByteArray line = socket->read(kRaise.size());
            // Only the first six bytes are read, and the socket is closed whatever they were, so
            // one connection gives at most one raise.
            socket->disconnectFromServer();
            if (line == kRaise)
                emit raiseRequested();
        });
    }
}

bool InstanceChannel::askToRaise(const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath.isEmpty() ? defaultSocketPath() : socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    // A false return from waitForBytesWritten with nothing left to write still counts as sent.
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    // The wait for the close happens only when the disconnect did not finish at once.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}
