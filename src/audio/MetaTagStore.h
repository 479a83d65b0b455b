#pragma once
// The META texts of a stream (ICY metadata or titles from inside the stream) behind
// ChannelGetTags(TAG_META): the newest, and the one each META sync was raised by.
//
// Each text gets a number in arrival order; the META event carries it, and the
// callback thread reports when that event's syncs have run. Kept are the newest
// kKept texts and every text whose syncs have not run yet; older ones are dropped, so
// a stream that plays for days holds a fixed number of texts, not one per title.
// A text stays where it is while kept: pointers into it stay valid until kKept newer
// texts have arrived and its syncs have run.
//
// Not thread-safe: the stream guards it with its state mutex.

#include <cstdint>
#include <deque>
#include <string>

namespace audio::detail {

class MetaTagStore {
public:
    static constexpr std::size_t kKept = 16;

    // Adds a text and returns its number.
    std::uint64_t add(std::string text);
    // The syncs of text `number` (and so of every earlier one) have run.
    void synced(std::uint64_t number);
    // The newest text, or null before the first.
    const char *newest() const;
    // Text `number`, or null when it was dropped or never came.
    const char *text(std::uint64_t number) const;
    std::size_t size() const { return m_texts.size(); }

private:
    void dropOld();

    std::deque<std::string> m_texts;
    std::uint64_t m_first = 0; // number of m_texts.front()
    std::uint64_t m_synced = 0; // texts below this number have had their syncs
};

} // namespace audio::detail
