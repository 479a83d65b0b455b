/*
 * Keeps recent metadata texts in a deque numbered consecutively from m_first, so a number returned
 * by add can later be looked up with text. synced raises the mark of texts already consumed.
 * dropOld removes front texts only while more than kKept remain and the front one's number is
 * below that mark.
 */
#include "MetaTagStore.h"

namespace audio::detail {

std::uint64_t MetaTagStore::add(std::string text)
{
    m_texts.push_back(std::move(text));
    // E.g. with m_first 5 and three texts after the push, the new text is number 7.
    const std::uint64_t number = m_first + m_texts.size() - 1;
    dropOld();
    return number;
}

void MetaTagStore::synced(std::uint64_t number)
{
    // The mark only ever rises, so a late call with an older number has no effect.
    if (number + 1 > m_synced)
        m_synced = number + 1;
    dropOld();
}

const char *MetaTagStore::newest() const
{
    return m_texts.empty() ? nullptr : m_texts.back().c_str();
}

const char *MetaTagStore::text(std::uint64_t number) const
{
    // Numbers already dropped or not yet given out return nullptr.
    if (number < m_first || number - m_first >= m_texts.size())
        return nullptr;
    return m_texts[std::size_t(number - m_first)].c_str();
}

void MetaTagStore::dropOld()
{
    // deque: dropping at the front leaves the other texts where they are.
    while (m_texts.size() > kKept && m_first < m_synced) {
        m_texts.pop_front();
        ++m_first;
    }
}

} // namespace audio::detail
