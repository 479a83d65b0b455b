/*
 * Counts timer ticks; on every third tick it fetches the version file once and compares a
 * well-formed version in it with the trimmed running version.
 */
#include "UpdateCheck.h"

#include "Downloads.h"

UpdateCheck::UpdateCheck(QString versionUrl, QString runningVersion)
    : m_url(std::move(versionUrl))
    , m_running(runningVersion.trimmed())
{
}

std::optional<QString> UpdateCheck::serverVersion(const QString &body)
{
    // Only the first five characters count, so "1.2.3-beta" reads as "1.2.3", while "10.2.3" fails
    // because its second character is no dot.
    const QString text = body.trimmed().left(5);
    auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (text.size() != 5 || !digit(text[0]) || text[1] != u'.' || !digit(text[2]) || text[3] != u'.'
            || !digit(text[4]))
        return std::nullopt;
    return text;
}

UpdateCheck::Tick UpdateCheck::tmrUpdate_Timer()
{
    if (++m_ticks != 3)
        return Tick::Wait;
    // After the reset, further ticks fetch again on the sixth, ninth and later ticks.
    m_ticks = 0;
    long status = 0;
    const QString body = InetGetText(m_url, 0, &status, m_limits);
    // Any status but 200 gives Done.
    const std::optional<QString> version = status == 200 ? serverVersion(body) : std::nullopt;
    // A plain inequality: an older version on the server is offered too.
    return version && *version != m_running ? Tick::ShowNotice : Tick::Done;
}
