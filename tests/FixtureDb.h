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
