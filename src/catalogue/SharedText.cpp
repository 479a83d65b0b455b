/*
 * Interns texts in one process-wide table guarded by a read-write lock. idOf looks a text up under
 * the read lock and takes the write lock only to append it. text() maps a number back by its
 * index.
 */
#include "SharedText.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>

namespace SharedText {

namespace {

struct Table {
    QReadWriteLock lock;
    // Index 0 holds the empty text, so idOf("") and text(0) agree, and an unknown number also
    // yields the empty text.
    QList<QString> texts{ QString() };
    QHash<QString, Id> ids;
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

Id idOf(const QString &text)
{
    if (text.isEmpty())
        return 0;
    Table &t = table();
    {
        QReadLocker read(&t.lock);
        if (const auto it = t.ids.constFind(text); it != t.ids.cend())
            return *it;
    }
    QWriteLocker write(&t.lock);
    if (const auto it = t.ids.constFind(text); it != t.ids.cend())
        return *it; // another thread added it meanwhile
    // A new number is the index its text takes; for example, the first distinct text gets 1.
    const Id id = Id(t.texts.size());
    t.texts.append(text);
    t.ids.insert(text, id);
    return id;
}

QString text(Id id)
{
    Table &t = table();
    QReadLocker read(&t.lock);
    return id < Id(t.texts.size()) ? t.texts.at(id) : QString();
}

} // namespace SharedText
