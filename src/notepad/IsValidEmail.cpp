/*
 * Splits the address at its only "@", checks both parts against one character rule, and then
 * requires the domain's last dot-separated piece to have two or three characters.
 */
#include "IsValidEmail.h"

namespace {
bool allowedPart(QStringView part)
{
    if (part.isEmpty() || part.startsWith(u'.') || part.endsWith(u'.'))
        return false;
    for (const QChar c : part) {
        // ASCII only: some other letters (the Kelvin sign) lower-case into a-z.
        if (c.unicode() > 0x7F)
            return false;
        // Upper-case letters pass the rule after lowering.
        const char16_t l = c.toLower().unicode();
        const bool ok = (l >= u'a' && l <= u'z') || (l >= u'0' && l <= u'9') || l == u'_'
                || l == u'-' || l == u'.';
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

bool IsValidEmail(const QString &address)
{
    if (address.count(u'@') != 1 || address.contains(u".."))
        return false;
    const qsizetype at = address.indexOf(u'@');
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    if (!allowedPart(local) || !allowedPart(domain))
        return false;
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const qsizetype tld = domain.size() - dot - 1;
    return tld == 2 || tld == 3;
}
