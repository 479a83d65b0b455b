#pragma once
// A small HTTP server for the tests, on 127.0.0.1 only, on its own thread, with a
// thread per connection. Routes are handlers that write whatever the case needs:
// ICY answers, HTTP/1.0, metadata, stalls, truncated blocks.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test {

class FixtureServer {
public:
    struct Request {
        std::string method;
        std::string target; // as sent: a path, or an absolute URL through a proxy
        std::string path; // the path part
        std::vector<std::string> headers;
        bool wantsMetadata() const;
        std::string header(std::string_view name) const;
    };

    class Connection {
    public:
        // Writes everything unless the server stops or the peer goes away.
        bool send(std::string_view data);
        // Writes in pieces of `chunk` bytes, `pause` apart.
        bool sendPaced(std::string_view data, std::size_t chunk, std::chrono::milliseconds pause);
        // Keeps the connection open and silent until the server stops.
        void hold();
        bool stopping() const;

    private:
        friend class FixtureServer;
        Connection(int fd, const std::atomic<bool> &stop)
            : m_fd(fd)
            , m_stop(stop)
        {
        }
        int m_fd;
        const std::atomic<bool> &m_stop;
    };

    using Handler = std::function<void(const Request &, Connection &)>;

    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer &) = delete;
    FixtureServer &operator=(const FixtureServer &) = delete;

    void route(const std::string &path, Handler handler);
    // Serves the files of `dir` under the paths that start with `prefix` ("/live/"), as
    // HTTP/1.1 answers with a Content-Type by their ending; a missing file is a 404. Routes
    // of the same path come first.
    void serveFolder(const std::string &prefix, const std::string &dir);
    std::string url(const std::string &path) const;
    int port() const { return m_port; }
    int hits(const std::string &path) const;
    std::vector<Request> requests() const;
    void stop();

private:
    void acceptLoop();
    void serve(int fd);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes; // guarded by m_mutex
    std::vector<std::pair<std::string, std::string>>
            m_folders; // guarded by m_mutex: prefix, folder
    std::map<std::string, int> m_hits; // guarded by m_mutex
    std::vector<Request> m_requests; // guarded by m_mutex
    std::vector<std::thread> m_connThreads; // guarded by m_mutex
    std::vector<int> m_connFds; // guarded by m_mutex
};

// "ICY 200 OK" or "HTTP/1.0 200 OK" headers, each line ended by CR LF, plus the blank line.
std::string responseHead(std::string_view statusLine, const std::vector<std::string> &headers);

// The audio with a metadata block after every `metaint` bytes; titleAt(i) gives
// the text of block i ("" for an empty block).
std::string interleaveIcy(std::string_view audio, std::size_t metaint,
        const std::function<std::string(std::size_t)> &titleAt);
std::string icyBlock(const std::string &text);
// A block whose length byte lies: it announces `announced` bytes (a multiple of 16) and
// carries only the text padded to a multiple of 16.
std::string icyBlockAnnouncing(const std::string &text, std::size_t announced);

// The same cut into blocks of `metaint` audio bytes and their metadata block each (a
// last part shorter than `metaint` is left out).
std::vector<std::string> icyBlocks(std::string_view audio, std::size_t metaint,
        const std::function<std::string(std::size_t)> &titleAt);

// Sends `head`, then the blocks like a live server: the first `burst` + 1 at once, then one every
// `pause`, until `until` says stop (then the connection closes) or the blocks run out
// (then it holds).
void serveLive(FixtureServer::Connection &c, std::string_view head,
        const std::vector<std::string> &blocks, const std::function<bool()> &until,
        std::size_t burst = 8, std::chrono::milliseconds pause = std::chrono::milliseconds(500));

// A port on 127.0.0.1 that nobody listens on (connections to it are refused).
int closedPort();

} // namespace test
