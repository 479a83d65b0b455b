#pragma once

#include <csignal>
#include <sys/resource.h>

// Files of this process may not grow past a size while this lives (as on a full disk):
// a write beyond it fails with EFBIG instead of raising SIGXFSZ. Every thread of the
// process is held to it, so it is kept only as long as a test needs it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0 && m_oldHandler != SIG_ERR;
        set(bytes);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    void set(rlim_t bytes)
    {
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    sighandler_t m_oldHandler;
    bool m_ok = false;
};
