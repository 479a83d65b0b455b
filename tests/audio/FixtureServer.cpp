/*
 * Runs the tests' HTTP server. The constructor listens on a kernel-chosen loopback port and starts
 * acceptLoop, which gives each connection its own thread running serve. serve reads and records
 * the request head, picks a handler (an exact route, else a matching folder, else a 404) and runs
 * it with a Connection that shares the server's stop flag, so the waits in send, sendPaced and
 * hold end once stop() begins. Routes, folders, hits, requests and open sockets sit behind one
 * mutex. The free functions build and pace ICY answers for handlers.
 */
#include "FixtureServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

namespace {
bool startsNoCase(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && std::equal(p.begin(), p.end(), s.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a))
                == std::tolower(static_cast<unsigned char>(b));
    });
}
} // namespace

bool FixtureServer::Request::wantsMetadata() const
{
    return header("icy-metadata") == "1";
}

// Matches `name` plus a colon at the start of a line, ignoring case, and strips leading spaces:
// "Icy-MetaData: 1" read as icy-metadata gives "1". A missing header gives "", so wantsMetadata is
// false.
std::string FixtureServer::Request::header(std::string_view name) const
{
    for (const auto &h : headers) {
        if (h.size() > name.size() && h[name.size()] == ':' && startsNoCase(h, name)) {
            std::string v = h.substr(name.size() + 1);
            v.erase(0, v.find_first_not_of(' '));
            return v;
        }
    }
    return {};
}

bool FixtureServer::Connection::stopping() const
{
    return m_stop.load();
}

// The 50 ms poll lets the stop flag be seen while the peer is not reading. MSG_NOSIGNAL turns a
// write to a closed peer into an error instead of SIGPIPE, and a short write loops on the rest.
bool FixtureServer::Connection::send(std::string_view data)
{
    while (!data.empty()) {
        if (m_stop)
            return false;
        pollfd p { m_fd, POLLOUT, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// A pause follows every chunk, the last one too, and is cut short when the server stops: 1000
// bytes in chunks of 400 go out as 400, 400 and 200.
bool FixtureServer::Connection::sendPaced(
        std::string_view data, std::size_t chunk, std::chrono::milliseconds pause)
{
    while (!data.empty()) {
        const std::size_t n = std::min(chunk, data.size());
        if (!send(data.substr(0, n)))
            return false;
        data.remove_prefix(n);
        const auto until = std::chrono::steady_clock::now() + pause;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void FixtureServer::Connection::hold()
{
    while (!m_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Port 0 lets the kernel choose; getsockname reads the chosen port back for url().
FixtureServer::FixtureServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("fixture server cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FixtureServer::~FixtureServer()
{
    stop();
}

// exchange makes any later call, the destructor's too, return at once. Joining the accept thread
// first means no connection thread is added after the swap. shutdown breaks the open sockets, and
// the threads are joined outside the lock because serve takes it before ending.
void FixtureServer::stop()
{
    if (m_stop.exchange(true))
        return;
    m_acceptThread.join();
    ::close(m_listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_connFds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_connThreads);
    }
    for (auto &t : threads)
        t.join();
}

void FixtureServer::route(const std::string &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void FixtureServer::serveFolder(const std::string &prefix, const std::string &dir)
{
    std::lock_guard lock(m_mutex);
    m_folders.emplace_back(prefix, dir);
}

namespace {
std::string contentTypeOf(const std::string &path)
{
    // The text after the last dot, compared as written: "seg1.ts" gives "ts". Without a dot, npos
    // + 1 wraps to 0 and the whole path falls through to octet-stream.
    const std::string ext = path.substr(std::min(path.size(), path.rfind('.') + 1));
    if (ext == "m3u8")
        return "application/vnd.apple.mpegurl";
    if (ext == "ts")
        return "video/mp2t";
    if (ext == "aac")
        return "audio/aac";
    if (ext == "mp4" || ext == "m4s")
        return "video/mp4";
    return "application/octet-stream";
}

void sendFile(const std::string &file, FixtureServer::Connection &c)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        c.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    c.send(responseHead("HTTP/1.1 200 OK",
            { "Content-Type: " + contentTypeOf(file),
                    "Content-Length: " + std::to_string(body.size()), "Connection: close" }));
    c.send(body);
}
} // namespace

std::string FixtureServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int FixtureServer::hits(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

std::vector<FixtureServer::Request> FixtureServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FixtureServer::acceptLoop()
{
    while (!m_stop) {
        pollfd p { m_listenFd, POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connFds.push_back(fd);
        m_connThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void FixtureServer::serve(int fd)
{
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the head, for at most 5 s; if the peer closes first,
    // whatever arrived is parsed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && !m_stop
            && std::chrono::steady_clock::now() < deadline) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, std::size_t(n));
    }
    Request req;
    std::size_t pos = 0;
    bool first = true;
    // Splits at CR LF: the first line gives method and target, later ones are headers, and parsing
    // stops at the blank line or at an unfinished line.
    while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos)
            break;
        const std::string line = head.substr(pos, end - pos);
        if (first) {
            const auto sp1 = line.find(' ');
            const auto sp2 = line.find(' ', sp1 + 1);
            req.method = line.substr(0, sp1);
            req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            req.path = req.target;
            if (const auto scheme = req.path.find("://"); scheme != std::string::npos) {
                const auto slash = req.path.find('/', scheme + 3);
                req.path = slash == std::string::npos ? "/" : req.path.substr(slash);
            }
            first = false;
        } else {
            req.headers.push_back(line);
        }
        pos = end + 2;
    }
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(req);
        ++m_hits[req.path];
        // The exact route is looked up with any query string. Folders match the path without it,
        // never when it holds "..", and the first matching prefix wins.
        if (const auto it = m_routes.find(req.path); it != m_routes.end()) {
            handler = it->second;
        } else {
            const std::string path = req.path.substr(0, req.path.find('?'));
            for (const auto &[prefix, dir] : m_folders) {
                if (path.compare(0, prefix.size(), prefix) == 0
                        && path.find("..") == std::string::npos) {
                    const std::string file = dir + "/" + path.substr(prefix.size());
                    handler = [file](const Request &, Connection &c) { sendFile(file, c); };
                    break;
                }
            }
        }
    }
    Connection conn(fd, m_stop);
    if (handler)
        handler(req, conn);
    else
        conn.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    std::lock_guard lock(m_mutex); // closed under the lock, so stop() never shuts a reused number
    m_connFds.erase(std::remove(m_connFds.begin(), m_connFds.end(), fd), m_connFds.end());
    ::close(fd);
}

std::string responseHead(std::string_view statusLine, const std::vector<std::string> &headers)
{
    std::string out(statusLine);
    out += "\r\n";
    for (const auto &h : headers)
        out += h + "\r\n";
    return out + "\r\n";
}

// The length byte counts 16-byte units, and zeros pad the text to fill them: a 20-byte title gives
// length 2 and 33 bytes in all, and an empty title gives one zero byte.
std::string icyBlock(const std::string &text)
{
    const std::size_t blocks = (text.size() + 15) / 16;
    std::string b(1, char(blocks));
    b += text;
    b.append(blocks * 16 - text.size(), '\0');
    return b;
}

// Only the length byte changes: text "T" announced as 48 claims 3 units but carries 1.
std::string icyBlockAnnouncing(const std::string &text, std::size_t announced)
{
    std::string b = icyBlock(text);
    b[0] = char(announced / 16);
    return b;
}

std::vector<std::string> icyBlocks(std::string_view audio, std::size_t metaint,
        const std::function<std::string(std::size_t)> &titleAt)
{
    std::vector<std::string> blocks;
    // Only whole pieces count: 10000 audio bytes with metaint 4096 give two blocks, and the last
    // 1808 bytes are dropped.
    for (std::size_t i = 0; (i + 1) * metaint <= audio.size(); ++i)
        blocks.push_back(std::string(audio.substr(i * metaint, metaint)) + icyBlock(titleAt(i)));
    return blocks;
}

// Blocks with index below `burst` skip the pause, so burst + 1 arrive before the first pause. When
// until() turns true the function returns and serve closes the connection; when the blocks run out
// it holds until the server stops.
void serveLive(FixtureServer::Connection &c, std::string_view head,
        const std::vector<std::string> &blocks, const std::function<bool()> &until,
        std::size_t burst, std::chrono::milliseconds pause)
{
    if (!c.send(head))
        return;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (until())
            return;
        if (!c.send(blocks[i]))
            return;
        if (i < burst)
            continue; // the first ones at once, as a server's burst on connect
        const auto end = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < end && !until() && !c.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    c.hold();
}

// Unlike icyBlocks, a short last part is kept, without metadata: 10000 bytes at metaint 4096 give
// 4096, block 0, 4096, block 1, 1808.
std::string interleaveIcy(std::string_view audio, std::size_t metaint,
        const std::function<std::string(std::size_t)> &titleAt)
{
    std::string out;
    std::size_t block = 0;
    for (std::size_t pos = 0; pos < audio.size(); pos += metaint) {
        out.append(audio.substr(pos, metaint));
        if (pos + metaint <= audio.size())
            out += icyBlock(titleAt(block++));
    }
    return out;
}

// Binding to port 0 gets a free port from the kernel, which is read back and released; another
// socket could take it again meanwhile.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd); // nobody listens there now
    return ntohs(a.sin_port);
}

} // namespace test
