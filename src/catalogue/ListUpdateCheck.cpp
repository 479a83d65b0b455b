/*
 * Builds and checks the two header fields that guard a station-list file against being cut short.
 * headerFields writes the station line count and the SHA-256 hex digest of the body. verify reads
 * those fields back, and treats a second field that is not 64 hex digits as no check at all.
 */
#include "ListUpdateCheck.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace ListUpdateCheck {

namespace {
QString digest(const QByteArray &body)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}
} // namespace

QString headerFields(int stationLines, const QByteArray &body)
{
    return u"\u00B2"_s + QString::number(stationLines) + u"\u00B2"_s + digest(body);
}

Result verify(const QStringList &extraFields, int stationLines, const QByteArray &body)
{
    // Other texts after the date were always allowed there and mean nothing.
    static const QRegularExpression sha256(u"^[0-9a-fA-F]{64}$"_s);
    // A count that is not a number, or that differs from the lines read, fails before the hash is
    // computed.
    if (extraFields.size() < 2 || !sha256.match(extraFields.at(1)).hasMatch())
        return Result::NoCheck;
    bool numeric = false;
    const int count = extraFields.at(0).toInt(&numeric);
    if (!numeric || count != stationLines)
        return Result::Failed;
    // toHex() writes lower case, but upper-case digits in the file are accepted too.
    return extraFields.at(1).compare(digest(body), Qt::CaseInsensitive) == 0 ? Result::Passed
                                                                              : Result::Failed;
}

} // namespace ListUpdateCheck
