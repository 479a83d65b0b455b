/*
 * Keeps the bytes in a fixed vector used circularly: write appends at head plus size modulo the
 * capacity, read takes from head, and each copy is split into at most two memcpy calls at the wrap
 * point. Every change is made under the mutex, and the condition variable wakes a waiting reader
 * on new data, end or cancel.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace audio::detail {

// A capacity of zero is raised to one, so the modulo arithmetic never divides by zero.
ByteRing::ByteRing(std::size_t capacity) : m_buf(std::max<std::size_t>(capacity, 1)) {}

bool ByteRing::write(const char *data, std::size_t size)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || m_ended)
            return true; // nobody reads any more: swallow, so the writer does not pause forever
        if (size > m_buf.size() - m_size)
            return false;
        // Example: capacity 8, head 6, size 1 gives tail 7; a 3-byte block puts 1 byte at 7 and
        // the other 2 at 0.
        std::size_t tail = (m_head + m_size) % m_buf.size();
        const std::size_t first = std::min(size, m_buf.size() - tail);
        std::memcpy(m_buf.data() + tail, data, first);
        std::memcpy(m_buf.data(), data + first, size - first);
        m_size += size;
        m_written += size;
    }
    m_cond.notify_all();
    return true;
}

void ByteRing::setEnded()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_cond.notify_all();
}

ByteRing::Status ByteRing::read(char *dst, std::size_t max, std::size_t *got, std::chrono::milliseconds wait)
{
    *got = 0;
    std::unique_lock lock(m_mutex);
    // TimedOut only when the wait expired with no condition true; cancel is tested before data, so
    // a cancelled ring fails even with bytes left.
    if (!m_cond.wait_for(lock, wait, [&] { return m_cancelled || m_size > 0 || m_ended; }))
        return Status::TimedOut;
    if (m_cancelled)
        return Status::Cancelled;
    // End is reported only after every stored byte has been read.
    if (m_size == 0)
        return Status::End;
    const std::size_t n = std::min(max, m_size);
    const std::size_t first = std::min(n, m_buf.size() - m_head);
    std::memcpy(dst, m_buf.data() + m_head, first);
    std::memcpy(dst + first, m_buf.data(), n - first);
    m_head = (m_head + n) % m_buf.size();
    m_size -= n;
    m_read += n;
    *got = n;
    return Status::Data;
}

void ByteRing::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_cond.notify_all();
}

void ByteRing::setCapacity(std::size_t capacity)
{
    std::lock_guard lock(m_mutex);
    capacity = std::max({capacity, m_size, std::size_t(1)});
    std::vector<char> buf(capacity);
    // The old content is copied to the front of the new vector in order, which is why head
    // restarts at 0.
    const std::size_t first = std::min(m_size, m_buf.size() - m_head);
    std::memcpy(buf.data(), m_buf.data() + m_head, first);
    std::memcpy(buf.data() + first, m_buf.data(), m_size - first);
    m_buf.swap(buf);
    m_head = 0;
}

std::size_t ByteRing::capacity() const { std::lock_guard lock(m_mutex); return m_buf.size(); }
std::size_t ByteRing::size() const { std::lock_guard lock(m_mutex); return m_size; }
bool ByteRing::ended() const { std::lock_guard lock(m_mutex); return m_ended; }
std::uint64_t ByteRing::totalWritten() const { std::lock_guard lock(m_mutex); return m_written; }
std::uint64_t ByteRing::totalRead() const { std::lock_guard lock(m_mutex); return m_read; }

} // namespace audio::detail
