/*
 * Reaches each HTTP decision only from header bytes, a file size and a modification time, with no
 * server state. chooseRange reads one byte range. httpDate and parseHttpDate write and read one
 * fixed GMT date form in the C locale. isNotModified and rangeStillValid compare validators, and
 * both read dates through parseHttpDate, so they accept only that one form. clientAddress picks
 * the address a request counts against.
 */
#include "HttpRules.h"

#include <QLocale>
#include <QTimeZone>

#include <arpa/inet.h>

using namespace Qt::StringLiterals;

namespace {

// Accepts 1 to 18 ASCII digits only. Signs, blanks and anything long enough to overflow qint64 are
// refused instead of parsed.
std::optional<qint64> digits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace

RangeChoice chooseRange(const QByteArray &rangeHeader, qint64 size)
{
    const QByteArray header = rangeHeader.trimmed();
    // Lowercasing only for the test lets "Bytes=" match. A header with any other unit falls back
    // to the whole file.
    if (!header.toLower().startsWith("bytes="))
        return {};
    const QByteArray set = header.mid(6).trimmed();
    if (set.contains(','))
        return {};
    const qsizetype dash = set.indexOf('-');
    if (dash < 0)
        return {};
    const QByteArray from = set.left(dash).trimmed();
    const QByteArray to = set.mid(dash + 1).trimmed();
    if (from.isEmpty()) {
        // "-n": the last n bytes.
        const auto n = digits(to);
        if (!n)
            return {};
        // "-0" and an empty file cannot be served. For example "-500" on a 200-byte file gives
        // max(0, -300)..199, which is the whole file sent as a part.
        if (*n == 0 || size == 0)
            return { RangeChoice::Unsatisfiable };
        return { RangeChoice::Part, std::max<qint64>(0, size - *n), size - 1 };
    }
    const auto first = digits(from);
    // An open end "n-" runs to the last byte. With size 0, "0-" gives last -1, but the first >=
    // size test answers Unsatisfiable before that matters.
    const auto last = to.isEmpty() ? std::optional<qint64>(size - 1) : digits(to);
    if (!first || !last || (!to.isEmpty() && *last < *first))
        return {};
    if (*first >= size)
        return { RangeChoice::Unsatisfiable };
    // For example "100-999" on a 500-byte file gives 100..499, with the end clipped to the file.
    return { RangeChoice::Part, *first, std::min(*last, size - 1) };
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps the English day and month names whatever locale the system uses.
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1();
}

std::optional<QDateTime> parseHttpDate(const QByteArray &text)
{
    QDateTime t = QLocale::c().toDateTime(
            QString::fromLatin1(text.trimmed()), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s);
    if (!t.isValid())
        return std::nullopt;
    // The format carries no zone, so the parsed time is relabelled as UTC rather than converted.
    t.setTimeSpec(Qt::UTC);
    return t;
}

namespace {

bool listNames(const QByteArray &list, const QByteArray &etag)
{
    if (list.trimmed() == "*")
        return true;
    for (QByteArray tag : list.split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/"))
            tag = tag.mid(2); // weak comparison suffices for 304
        // The tag is compared byte for byte with its quotes, so etag must be passed in quoted
        // form.
        if (tag == etag)
            return true;
    }
    return false;
}

bool notNewerThan(const QDateTime &lastModified, const QByteArray &date)
{
    const auto since = parseHttpDate(date);
    // Whole seconds: that is all the Last-Modified header carried.
    return since && lastModified.toSecsSinceEpoch() <= since->toSecsSinceEpoch();
}

} // namespace

bool isNotModified(const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince,
        const QByteArray &etag, const QDateTime &lastModified)
{
    // A non-empty If-None-Match decides alone, even when it names no matching tag.
    // If-Modified-Since is then not looked at.
    if (!ifNoneMatch.isEmpty())
        return listNames(ifNoneMatch, etag);
    return !ifModifiedSince.isEmpty() && notNewerThan(lastModified, ifModifiedSince);
}

bool rangeStillValid(const QByteArray &ifRange, const QByteArray &etag, const QDateTime &lastModified)
{
    const QByteArray v = ifRange.trimmed();
    if (v.isEmpty())
        return true;
    if (v.startsWith('"'))
        return v == etag; // strong comparison only
    // Any value without a leading quote is read as a date and must match to the second. A date
    // that fails to parse counts as a change, so the whole file is sent.
    const auto date = parseHttpDate(v);
    return date && lastModified.toSecsSinceEpoch() == date->toSecsSinceEpoch();
}

QString clientAddress(
        const QString &peer, const QByteArray &forwardedFor, const QStringList &trustedProxies)
{
    if (forwardedFor.isEmpty() || !trustedProxies.contains(peer))
        return peer;
    // Only the last entry is taken. A value that inet_pton accepts as neither IPv4 nor IPv6 falls
    // back to the peer, and the 16-byte buffer holds either form.
    const QByteArray last = forwardedFor.split(',').last().trimmed();
    unsigned char buffer[16];
    const bool valid = inet_pton(AF_INET, last.constData(), buffer) == 1
            || inet_pton(AF_INET6, last.constData(), buffer) == 1;
    return valid ? QString::fromLatin1(last) : peer;
}
