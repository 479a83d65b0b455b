#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

// kestrune-server started on 127.0.0.1 with a free port, for the tests; stopped with
// SIGTERM when destroyed.
class ServerProcess {
public:
    // false when the program did not start and name its address within 20 s.
    bool start(const QString &root, const QStringList &extraArgs = {});
    // Before start(): the log goes to a pipe that nobody reads, as a stalled log
    // reader would leave it.
    void logToUnreadPipe() { m_unreadLog = true; }
    ~ServerProcess();

    QString url(const char *path) const;
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Sends SIGTERM and waits up to waitMs; the exit code, or -1 when it did not end.
    int stop(int waitMs = 20000);
    void signal(int number);
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray stderrText(); // everything logged so far
    // Waits (bounded) until the log holds the text.
    bool waitForLog(const QByteArray &text, int waitMs = 20000);
    long residentKb() const; // VmRSS of the service

private:
    QProcess m_process;
    int m_port = 0;
    // The log goes to a file: a pipe that the test does not read meanwhile would fill
    // and hold the service up.
    QTemporaryFile m_log;
    bool m_unreadLog = false;
};

struct HttpAnswer {
    long status = 0; // 0: no answer
    QByteArray body;
    QByteArray contentType;
};

// The raw answer to raw bytes sent on a fresh connection to 127.0.0.1:port, read until
// the service closes it or waitMs pass.
QByteArray rawExchange(int port, const QByteArray &request, int waitMs = 10000);
// A connected socket to 127.0.0.1:port, or -1.
int connectTo(int port);
// The status and a header of a raw answer ("" when absent).
int rawStatus(const QByteArray &answer);
QByteArray rawHeader(const QByteArray &answer, const QByteArray &name);
QByteArray rawBody(const QByteArray &answer);

// One request through libcurl, bounded to 20 s.
HttpAnswer httpGet(const QString &url);
HttpAnswer httpPost(const QString &url, const QByteArray &body,
        const char *contentType = "application/x-www-form-urlencoded",
        const QByteArray &forwardedFor = {});
