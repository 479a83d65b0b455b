#include "SmtpSink.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SmtpSink::SmtpSink(Mode mode)
    : m_mode(mode)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // If bind or listen fails, m_port stays 0 while serve() still starts. getsockname() is needed
    // because the kernel picked the port.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) == 0
            && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SmtpSink::~SmtpSink()
{
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
}

int SmtpSink::dataReceived()
{
    std::lock_guard lock(m_mutex);
    return m_dataReceived;
}

QList<SmtpSink::Mail> SmtpSink::mails()
{
    std::lock_guard lock(m_mutex);
    return m_mails;
}

void SmtpSink::serve()
{
    for (;;) {
        pollfd p { m_listener, POLLIN, 0 };
        // Serving ends for good after 30 s without a client, on a poll error, or once the listener
        // is closed.
        if (::poll(&p, 1, 30000) <= 0 || !(p.revents & POLLIN))
            return;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        // Write results are discarded; a client that has left simply stops getting replies.
        const auto say = [fd](const char *line) { (void)!::write(fd, line, strlen(line)); };
        say("220 sink ESMTP\r\n");
        QByteArray buffer;
        Mail mail;
        bool inData = false;
        for (;;) {
            pollfd c { fd, POLLIN, 0 };
            char chunk[4096];
            // A client that is silent for 10 s, or that closes, is dropped.
            if (::poll(&c, 1, 10000) <= 0)
                break;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            if (inData) {
                // The data ends at "\r\n.\r\n". The stored data keeps its last CRLF but not the
                // dot line, and bytes after the mark stay in the buffer as the next commands.
                const qsizetype end = buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    continue;
                mail.data = buffer.left(end + 2);
                buffer.remove(0, end + 5);
                inData = false;
                {
                    std::lock_guard lock(m_mutex);
                    ++m_dataReceived;
                    // Refuse and Stall still count the data, but only Accept keeps the mail.
                    if (m_mode == Mode::Accept)
                        m_mails.append(mail);
                }
                if (m_mode == Mode::Stall)
                    continue; // silent until the client gives up
                say("250 queued\r\n");
            }
            qsizetype eol;
            while (!inData && (eol = buffer.indexOf("\r\n")) >= 0) {
                const QByteArray line = buffer.left(eol);
                buffer.remove(0, eol + 2);
                const QByteArray verb = line.left(4).toUpper();
                if (verb == "EHLO" || verb == "HELO") {
                    say("250 sink\r\n");
                } else if (verb == "MAIL") {
                    // Fixed offsets cut off the verb: "MAIL FROM:" is 10 characters and "RCPT TO:"
                    // is 8, so the stored addresses keep their angle brackets. Each MAIL starts a
                    // new empty mail, and RCPT keeps only the last recipient.
                    mail = Mail { line.mid(10), {}, {} };
                    say("250 ok\r\n");
                } else if (verb == "RCPT") {
                    mail.to = line.mid(8);
                    say(m_mode == Mode::Refuse ? "550 no such user\r\n" : "250 ok\r\n");
                } else if (verb == "DATA") {
                    inData = true;
                    say("354 go on\r\n");
                } else if (verb == "QUIT") {
                    say("221 bye\r\n");
                    // This leaves only the command loop; the read loop goes on until the client
                    // closes or stays silent for 10 s.
                    break;
                } else {
                    say("250 ok\r\n");
                }
            }
        }
        ::close(fd);
    }
}
