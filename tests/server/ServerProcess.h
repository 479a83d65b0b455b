#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// kestrune-server started on 127.0.0.1 with a free port, for the tests; stopped with
// SIGTERM when destroyed.
class ServerProcess {
public:
    // false when the program did not start and name its address within 20 s.
    bool start(const QString &root, const QStringList &extraArgs = {});
    ~ServerProcess();

    QString url(const char *path) const;
    // Sends SIGTERM and waits up to 20 s; the exit code, or -1 when it did not end.
    int stop();
    QByteArray stderrText(); // everything logged so far

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_stderr;
};

struct HttpAnswer {
    long status = 0; // 0: no answer
    QByteArray body;
    QByteArray contentType;
};

// One request through libcurl, bounded to 20 s.
HttpAnswer httpGet(const QString &url);
HttpAnswer httpPost(const QString &url, const QByteArray &body,
        const char *contentType = "application/x-www-form-urlencoded");
