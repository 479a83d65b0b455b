#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <functional>

// The current title's bytes as the stream delivered them since the title began, so that
// a recording switched on in the middle of a title can start with its beginning. Bounded:
// the oldest blocks go once the buffer holds more than kMaxBytes or its oldest block
// arrived more than kMaxMs before the newest one. A title cut at the front starts its
// file at the next frame header, as any file does.
// Not thread-safe: the recorder guards it with its lock.
class TitleBuffer {
public:
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
    static constexpr qint64 kMaxMs = 20 * 60 * 1000;

    void clear();
    // A block that arrived at `nowMs` (any steady clock in milliseconds).
    void append(const char *data, qint64 size, qint64 nowMs);
    // The connection broke off: the next block does not follow the previous one.
    void markGap();
    // The blocks in order, joined as far as they follow each other: `run` gets each
    // stretch and whether a gap lies before it.
    void forEachRun(const std::function<bool(const QByteArray &bytes, bool gapBefore)> &run) const;
    qint64 bytes() const { return m_bytes; }
    // The title's first bytes have gone to keep within the bounds.
    bool cut() const { return m_cut; }

private:
    struct Block {
        QByteArray bytes;
        qint64 atMs = 0;
        bool gapBefore = false;
    };
    std::deque<Block> m_blocks;
    qint64 m_bytes = 0;
    bool m_gapPending = false;
    bool m_cut = false;
};
