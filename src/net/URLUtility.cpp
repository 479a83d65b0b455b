#include "URLUtility.h"

#include <QUrl>

namespace URLUtility {

QString encodeURL_UTF8(const QString &text)
{
    // toPercentEncoding keeps "-._~" by default; here only letters and digits stay.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "-._~"));
}

} // namespace URLUtility
