#pragma once
// The decoded sound of one stream on its way to the output: a single-producer,
// single-consumer ring of interleaved stereo float frames (decoder thread writes,
// output thread reads), the knobs the output reads without locks and the effects it
// applies as it mixes.

#include "Equalizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio::detail {

class Voice
{
public:
    Voice(std::size_t frames, int rate) : fx(rate), m_buf(frames * 2), m_frames(frames) {}

    // Decoder thread.
    std::size_t writableFrames() const
    {
        return m_frames - (m_writePos.load(std::memory_order_relaxed) - m_readPos.load(std::memory_order_acquire));
    }
    std::size_t write(const float *frames, std::size_t count)
    {
        count = std::min(count, writableFrames());
        const std::uint64_t w = m_writePos.load(std::memory_order_relaxed);
        // Contiguous pieces of the ring: no division per frame.
        std::size_t at = std::size_t(w % m_frames);
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = std::min(count - done, m_frames - at);
            std::copy_n(frames + done * 2, piece * 2, m_buf.data() + at * 2);
            done += piece;
            at = 0;
        }
        m_writePos.store(w + count, std::memory_order_release);
        return count;
    }
    std::size_t bufferedFrames() const
    {
        return m_writePos.load(std::memory_order_acquire) - m_readPos.load(std::memory_order_acquire);
    }

    // Output thread: adds up to `count` frames, through the effects and scaled by the
    // volume, to `out`. Never allocates, and waits only for an effect being changed; a
    // dry ring plays silence and counts an underrun.
    void mixInto(float *out, std::size_t count)
    {
        const bool play = playing.load(std::memory_order_acquire);
        const float vol = volume.load(std::memory_order_relaxed);
        std::uint64_t r = m_readPos.load(std::memory_order_relaxed);
        const std::uint64_t avail = play ? m_writePos.load(std::memory_order_acquire) - r : 0;
        const std::size_t n = std::min<std::uint64_t>(avail, count);
        if (play && n < count)
            underruns.fetch_add(1, std::memory_order_relaxed);
        // Contiguous pieces of the ring: no division per sample.
        std::size_t at = std::size_t(r % m_frames);
        for (std::size_t done = 0; done < n;) {
            const std::size_t piece = std::min(n - done, m_frames - at);
            fx.apply(m_buf.data() + at * 2, piece); // these frames are the reader's now
            mixPiece(m_buf.data() + at * 2, out + done * 2, piece, vol);
            done += piece;
            at = 0;
        }
        if (n < count)
            peaksOfSilence(count - n);
        m_readPos.store(r + n, std::memory_order_release);
        framesPlayed.fetch_add(n, std::memory_order_relaxed);
    }

    // Any thread: the highest level (left | right << 16, 0..32768 each) of `frames`
    // frames mixed, in whole blocks of kBlockFrames, at most kMaxLevelFrames, ending
    // `ahead` frames (at most kMaxLevelFrames) before the last one mixed: those the
    // listener has not heard yet. A reader that asks for the time since its last read
    // misses no peak in between.
    std::uint32_t peakOver(std::size_t frames, std::size_t ahead = 0) const
    {
        const std::size_t blocks = std::clamp<std::size_t>((frames + kBlockFrames - 1) / kBlockFrames, 1, kLevelBlocks);
        const std::uint64_t skip = std::min<std::size_t>(ahead / kBlockFrames, kLevelBlocks);
        std::uint64_t done = m_blocksDone.load(std::memory_order_acquire);
        done = done > skip ? done - skip : 0;
        std::uint32_t left = 0, right = 0;
        for (std::uint64_t i = 0; i < blocks && i < done; ++i) {
            const std::uint32_t b = m_blockPeaks[(done - 1 - i) % kHistoryBlocks].load(std::memory_order_relaxed);
            left = std::max(left, b & 0xFFFF);
            right = std::max(right, b >> 16);
        }
        return left | (right << 16);
    }

    static constexpr std::size_t kBlockFrames = 64;
    static constexpr std::size_t kLevelBlocks = 1024; // about 1.5 s at 44.1 kHz
    static constexpr std::size_t kMaxLevelFrames = kBlockFrames * kLevelBlocks;

    EffectChain fx;
    std::atomic<bool> playing{false};
    std::atomic<float> volume{1.f};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> framesPlayed{0};

private:
    // Twice what a reader may ask for and skip: the blocks it reads are not rewritten
    // meanwhile.
    static constexpr std::size_t kHistoryBlocks = 4 * kLevelBlocks;
    // Adds `frames` frames of `src`, scaled, to `dst` and keeps the peaks, a block's
    // run at a time (the inner loop has no branch).
    void mixPiece(const float *src, float *dst, std::size_t frames, float vol)
    {
        while (frames > 0) {
            const std::size_t run = std::min(frames, kBlockFrames - m_blockFill);
            float peakL = m_peakL, peakR = m_peakR;
            for (std::size_t i = 0; i < run; ++i) {
                const float l = src[2 * i] * vol, r = src[2 * i + 1] * vol;
                dst[2 * i] += l;
                dst[2 * i + 1] += r;
                peakL = std::max(peakL, std::fabs(l));
                peakR = std::max(peakR, std::fabs(r));
            }
            m_peakL = peakL;
            m_peakR = peakR;
            src += 2 * run;
            dst += 2 * run;
            frames -= run;
            advanceBlock(run);
        }
    }
    void peaksOfSilence(std::size_t frames)
    {
        while (frames > 0) {
            const std::size_t run = std::min(frames, kBlockFrames - m_blockFill);
            frames -= run;
            advanceBlock(run);
        }
    }
    // `frames` more of the current block are mixed; a full block's peak is published.
    void advanceBlock(std::size_t frames)
    {
        m_blockFill += frames;
        if (m_blockFill < kBlockFrames)
            return;
        const auto scale = [](float v) { return std::uint32_t(std::min(v, 1.f) * 32768.f + 0.5f); };
        const std::uint64_t done = m_blocksDone.load(std::memory_order_relaxed);
        m_blockPeaks[done % kHistoryBlocks].store(scale(m_peakL) | (scale(m_peakR) << 16), std::memory_order_relaxed);
        m_blocksDone.store(done + 1, std::memory_order_release);
        m_blockFill = 0;
        m_peakL = m_peakR = 0.f;
    }

    std::vector<float> m_buf; // immutable size after construction
    const std::size_t m_frames;
    std::atomic<std::uint64_t> m_readPos{0};  // written by the output thread only
    std::atomic<std::uint64_t> m_writePos{0}; // written by the decoder thread only
    // Peaks of the blocks mixed so far, the newest at m_blocksDone - 1 (written by the
    // output thread only).
    std::array<std::atomic<std::uint32_t>, kHistoryBlocks> m_blockPeaks{};
    std::atomic<std::uint64_t> m_blocksDone{0};
    // Output thread only:
    std::size_t m_blockFill = 0;
    float m_peakL = 0.f, m_peakR = 0.f;
};

} // namespace audio::detail
