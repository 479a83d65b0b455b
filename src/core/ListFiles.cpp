#include "ListFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcListFiles, "kestrune.listfiles")

namespace ListFiles {

namespace {

// "…/list.ksl" → "…/list-<tag>-20261214-183012.ksl", with " (2)" etc. before the ending
// while a file of the name or one of its companions exists.
QString datedName(const QString &dbPath, const QString &tag, const QDateTime &when)
{
    const QFileInfo info(dbPath);
    const QString stem = info.path() + u'/' + info.completeBaseName() + u'-' + tag + u'-'
            + when.toString(u"yyyyMMdd-HHmmss"_s);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate =
                stem + (n == 1 ? QString() : u" ("_s + QString::number(n) + u')') + suffix;
        bool taken = QFileInfo::exists(candidate);
        for (const char *companion : kCompanionSuffixes)
            taken = taken || QFileInfo::exists(candidate + QLatin1StringView(companion));
        if (!taken)
            return candidate;
    }
}

} // namespace

QString keepAside(const QString &dbPath, const QDateTime &when)
{
    const QString target = datedName(dbPath, u"beschaedigt"_s, when);
    // The list first: should the program end between the two, the journal left behind is
    // an orphan, which the next start moves aside before it makes a new list.
    if (!QFile::rename(dbPath, target)) {
        qCWarning(lcListFiles) << "cannot move the list aside" << dbPath << target;
        return {};
    }
    for (const char *companion : kCompanionSuffixes) {
        const QString from = dbPath + QLatin1StringView(companion);
        if (QFileInfo::exists(from) && !QFile::rename(from, target + QLatin1StringView(companion)))
            qCWarning(lcListFiles) << "cannot move" << from;
    }
    return target;
}

int moveOrphanedCompanions(const QString &dbPath, const QDateTime &when)
{
    if (QFileInfo::exists(dbPath))
        return 0;
    int moved = 0;
    QString target;
    for (const char *companion : kCompanionSuffixes) {
        const QString from = dbPath + QLatin1StringView(companion);
        if (!QFileInfo::exists(from))
            continue;
        if (target.isEmpty())
            target = datedName(dbPath, u"verwaist"_s, when);
        if (QFile::rename(from, target + QLatin1StringView(companion)))
            ++moved;
        else
            qCWarning(lcListFiles) << "cannot move" << from;
    }
    return moved;
}

} // namespace ListFiles
