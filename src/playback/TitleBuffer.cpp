/*
 * Keeps the current title's blocks in arrival order within the byte and age bounds, records where
 * a broken connection split them, and hands them back as contiguous runs. A gap is noted by
 * markGap and attached to the next block appended, and forEachRun splits at these marks. Example:
 * blocks A, B (gap before), C give the runs AB without a gap, then C with one.
 */
#include "TitleBuffer.h"

void TitleBuffer::clear()
{
    m_blocks.clear();
    m_bytes = 0;
    m_gapPending = false;
    m_cut = false;
}

void TitleBuffer::append(const char *data, qint64 size, qint64 nowMs)
{
    if (size <= 0)
        return;
    // A gap before the first block has nothing to separate, so it is dropped.
    m_blocks.push_back({ QByteArray(data, size), nowMs, m_gapPending && !m_blocks.empty() });
    m_gapPending = false;
    m_bytes += size;
    // Age is measured from the newest block's time, so a buffer receiving nothing never ages.
    while (!m_blocks.empty()
            && (m_bytes > kMaxBytes || nowMs - m_blocks.front().atMs > kMaxMs)) {
        m_bytes -= m_blocks.front().bytes.size();
        m_blocks.pop_front();
        m_cut = true;
    }
    if (!m_blocks.empty())
        m_blocks.front().gapBefore = false; // nothing before it is written any more
}

void TitleBuffer::markGap()
{
    m_gapPending = true;
}

void TitleBuffer::forEachRun(
        const std::function<bool(const QByteArray &bytes, bool gapBefore)> &run) const
{
    QByteArray joined;
    bool gap = false;
    for (const Block &b : m_blocks) {
        if (b.gapBefore && !joined.isEmpty()) {
            // A run returning false stops the walk; the return of the last run is ignored.
            if (!run(joined, gap))
                return;
            joined.clear();
            gap = true;
        }
        joined += b.bytes;
    }
    if (!joined.isEmpty())
        run(joined, gap);
}
