#pragma once

#include "SharedText.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// In-memory copy of one row of `liste`. The defaults are those of a record before any
// row was loaded (every text empty, standard true, Absenkung 50).
struct Station {
    qint16 Nr = 0;
    QString SenderName;
    QString SenderUrl;
    QString Genre;
    QString Bitrate; // display form: "064" in the file reads as "64"
    QString Land;
    QString Ort;
    QString Sprache;
    QString beschreibung;
    bool standard = true;
    qint32 Counter = 0;
    qint32 bewertung = 0;
    QString zuletzt;
    bool Favorit = false;
    float Absenkung = 50.0f;
    QString SenderLink;
    QString SenderBild;
    QString extra1;
    QString extra2;
    QString Extra3;
    QString Extra4;
    QString Extra5;
};

// One row of the station list: only the columns the list shows. Bitrate is kept as
// stored (three characters, with the leading "0").
struct StationListRow {
    QByteArray senderurl; // UTF-8: thousands of them, and the list shows none
    QString sendername;
    QString beschreibung;
    int bewertung = 0;
    qint16 nr = 0;
    bool favorit = false;

    // Rate, country and genre repeat across the rows: each is kept once (SharedText).
    QString bitrate() const { return SharedText::text(m_bitrate); }
    QString land() const { return SharedText::text(m_land); }
    QString genre() const { return SharedText::text(m_genre); }
    void setBitrate(const QString &text) { m_bitrate = SharedText::idOf(text); }
    void setLand(const QString &text) { m_land = SharedText::idOf(text); }
    void setGenre(const QString &text) { m_genre = SharedText::idOf(text); }

private:
    SharedText::Id m_bitrate = 0;
    SharedText::Id m_land = 0;
    SharedText::Id m_genre = 0;
};

// The single row of `einstellungen`. A preset number of 0 means "unassigned" (Null).
struct SettingsRow {
    qint16 M[6] = { 0, 0, 0, 0, 0, 0 };
    bool assigned[6] = { false, false, false, false, false, false };
    QString Mname[6];
    QString Revision;
    QString Datum;
    QString extra2; // the user's e-mail address; empty when Null
};

// "064" -> "64", "128" -> "128": a stored rate whose first character is "0" shows its
// last two characters.
QString bitrateForDisplay(const QString &stored);
// Own stations keep four genre slots ("Jazz,,,", ",,,"): empty slots are not shown.
QString genreForDisplay(const QString &stored);
