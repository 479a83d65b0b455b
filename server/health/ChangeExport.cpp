/*
 * Turns the check's list changes into tab-separated text: a header, then one line per change, with
 * times as UTC ISO dates.
 */
#include "ChangeExport.h"

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {
// A value with a TAB between a and b becomes "a b", so no value can split a column or a line.
QString field(QString s)
{
    for (QChar &c : s) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return s;
}
} // namespace

QString exportChanges(const QList<ListChange> &changes)
{
    QString out = u"# art\tnr\talt\tneu\tname\tzeit\n"_s;
    for (const ListChange &c : changes) {
        out += changeKindName(c.kind) + u'\t' + QString::number(c.nr) + u'\t' + field(c.before)
                + u'\t' + field(c.after) + u'\t' + field(c.name) + u'\t'
                + QDateTime::fromSecsSinceEpoch(c.at, Qt::UTC).toString(Qt::ISODate) + u'\n';
    }
    return out;
}
