#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class QSettings;

// The per-user settings: application "Kestrune", section "Allgemein", keys "AktNr",
// "Booster", "Lautstaerke" (the program's own output volume, which the sound server
// does not keep for us), "Benachrichtigungen" (title notifications) and "NeuVerbinden"
// (reconnect a broken stream); in section "Aufnahme" the keys "KurzeTitelVerwerfen" (titles
// under a minute leave no recording) and "AufgenommeneUeberspringen" (titles recorded
// already are not recorded again), both off unless "1"; all stored as text; and the access code the
// notepad's mail request carries ("Merkzettel/Zugangscode"), which the program only reads.
class UserSettings {
public:
    // The store is written by temp file and rename: a crash or power cut while it is
    // written leaves the old file or the new one, never half of it.
    explicit UserSettings(QSettings &store);

    // "AktNr" as a 16-bit station number; 4 when absent or not a whole number in the
    // 16-bit range.
    qint16 readAktNr() const;
    // "Booster": true for any stored text but "0"; false when absent.
    bool readBooster() const;
    // "Lautstaerke" in per cent, 0..100; nothing when absent or not such a number.
    std::optional<int> readVolume() const;
    // "NeuVerbinden": false only for a stored "0"; true when absent.
    bool readReconnect() const;
    // "Merkzettel/Zugangscode": the code the vendor service expects with a notepad
    // mail; kDefaultAccessCode when absent or empty. Never written by the program: a
    // changed code on the service is entered here by hand.
    QString readNotepadAccessCode() const;
    // "Benachrichtigungen": a desktop notification for each new title while the window
    // is not active; "1" (on) when absent, off only for "0".
    bool readTitleNotifications() const;

    bool readDropShortTitles() const;
    bool readSkipRecordedTitles() const;

    void writeAktNr(qint16 nr);
    void writeDropShortTitles(bool on);
    void writeSkipRecordedTitles(bool on);
    void writeBooster(bool on);
    void writeVolume(int percent);
    void writeTitleNotifications(bool on);
    void writeReconnect(bool on);
    void sync();

    static constexpr qint16 kDefaultAktNr = 4;
    static constexpr char kDefaultAccessCode[] = "Tolve73";

private:
    QSettings &m_store;
};
