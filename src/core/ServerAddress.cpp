#include "ServerAddress.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcServer, "kestrune.server")

namespace ServerAddress {

// normalise trims the text, strips trailing slashes and accepts only a strict http or https URL
// with a host and no query or fragment. baseUrl tries the environment first and then the settings,
// logs each unusable value and falls back to kDefault.
QString normalise(const QString &candidate)
{
    QString text = candidate.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != u"https" && url.scheme() != u"http") || url.hasQuery()
            || url.hasFragment())
        return {};
    return text;
}

QString baseUrl(const QSettings &settings)
{
    const QString fromEnv = qEnvironmentVariable("KESTRUNE_SERVER");
    const QString fromSettings = settings.value(u"Server/Basisadresse"_s).toString();
    // An unusable environment value does not stop the settings value from being tried.
    for (const QString &candidate : { fromEnv, fromSettings }) {
        if (candidate.isEmpty())
            continue;
        const QString url = normalise(candidate);
        if (!url.isEmpty())
            return url;
        qCWarning(lcServer) << "ignoring unusable server address" << candidate;
    }
    return QString::fromLatin1(kDefault);
}

} // namespace ServerAddress
