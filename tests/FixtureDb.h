#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Small station databases for tests, written with the program's own schema.
struct FixtureStation {
    int nr;
    QVariant name;
    QVariant url;
    QString genre;
    QString bitrate;
    QString land;
    QString ort;
    QVariant beschreibung;
    bool standard = true;
    int counter = 0;
    int bewertung = 0;
    QVariant zuletzt;
    bool favorit = false;
    double absenkung = 50;
};

// Writes a database file with these stations, one settings row (revision "7",
// date "01.01.2026", no presets) and the given notepad lines. Returns false on failure.
bool writeFixtureDb(const QString &path, const QList<FixtureStation> &stations,
        const QStringList &notepad = {});

QByteArray fileBytes(const QString &path);

// Makes the file a list from before planned recordings: without their table.
bool dropPlanTable(const QString &path);

// Holds a database file locked as another program would: a connection of its own
// in "BEGIN EXCLUSIVE" until release() or the end of the object.
class ForeignLock {
public:
    explicit ForeignLock(const QString &path);
    ~ForeignLock() { release(); }
    ForeignLock(const ForeignLock &) = delete;
    ForeignLock &operator=(const ForeignLock &) = delete;
    bool held() const { return m_held; }
    void release();

private:
    QString m_name;
    bool m_held = false;
};

// Makes a file read-only also for root (the immutable flag) or, for other users,
// by its permissions; undone at the end of the object. ok() is false where neither works.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString &path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok = false;
    bool m_immutable = false;
};
