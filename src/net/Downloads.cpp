/*
 * Wraps HttpFetch::get in the program's three text and file downloads. Each call runs through
 * whileWindowPaints, so the GUI keeps painting during the transfer. The wrappers differ only in
 * how they judge the status and what they do with the body.
 */
#include "Downloads.h"

#include <QSaveFile>
#include <curl/curl.h>

using namespace Qt::StringLiterals;

QString InetGetText(
        const QString &url, int accessType, long *status, const HttpFetch::Limits &limits)
{
    Q_UNUSED(accessType); // 0 everywhere: the configured proxy, which HttpFetch applies
    const HttpFetch::Result r =
            HttpFetch::whileWindowPaints([&] { return HttpFetch::get(url, limits); });
    if (status)
        *status = r.status;
    if (r.failure != HttpFetch::Failure::None)
        return {};
    return QString::fromLatin1(r.body);
}

QString HttpGetText(const QString &url, const HttpFetch::Limits &limits)
{
    const HttpFetch::Result r =
            HttpFetch::whileWindowPaints([&] { return HttpFetch::get(url, limits); });
    // ok() requires status 200 as well as a transfer without failure.
    return r.ok() ? QString::fromLatin1(r.body) : QString();
}

bool HttpSaveToFile(QString &url, const QString &file, const HttpFetch::Limits &limits)
{
    url.replace(u"http://"_s, u"https://"_s);
    const QString address = url;
    const HttpFetch::Result r =
            HttpFetch::whileWindowPaints([&] { return HttpFetch::get(address, limits); });
    if (!r.ok())
        return false;
    // A short write or a failed commit returns false, and the old file stays untouched.
    QSaveFile out(file); // replaces the old file only once the new one is complete
    return out.open(QIODevice::WriteOnly) && out.write(r.body) == r.body.size() && out.commit();
}

bool httpsAvailable()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // Both the TLS feature bit and an "https" entry in the protocol list must be present; the list
    // ends with a null pointer.
    if (!info || !(info->features & CURL_VERSION_SSL))
        return false;
    for (const char *const *p = info->protocols; p && *p; ++p) {
        if (qstrcmp(*p, "https") == 0)
            return true;
    }
    return false;
}
