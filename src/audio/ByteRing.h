#pragma once
// Bounded byte queue from the network thread to the decoder thread.
// One writer and one reader; every member is guarded by m_mutex. The writer never
// blocks: when a block does not fit, it is refused whole and the writer pauses the
// transfer until the reader has emptied half of the ring.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace audio::detail {

class ByteRing
{
public:
    explicit ByteRing(std::size_t capacity);

    // Writer: stores the whole block or nothing (false). Never blocks.
    bool write(const char *data, std::size_t size);
    // Writer: no more data will come.
    void setEnded();

    enum class Status { Data, End, Cancelled, TimedOut };
    // Reader: waits up to `wait` for at least one byte; Data with *got > 0, or why not.
    Status read(char *dst, std::size_t max, std::size_t *got, std::chrono::milliseconds wait);
    // Any thread: wakes and fails every present and later read.
    void cancel();
    // Keeps the content; a capacity below the current fill is raised to it.
    void setCapacity(std::size_t capacity);

    std::size_t capacity() const;
    std::size_t size() const;
    bool ended() const;
    std::uint64_t totalWritten() const;
    std::uint64_t totalRead() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<char> m_buf;
    std::size_t m_head = 0; // next byte to read
    std::size_t m_size = 0;
    bool m_ended = false;
    bool m_cancelled = false;
    std::uint64_t m_written = 0;
    std::uint64_t m_read = 0;
};

} // namespace audio::detail
