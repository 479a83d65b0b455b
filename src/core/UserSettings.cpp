/*
 * Reads and writes the settings through a QSettings that the caller owns and must keep alive.
 * Every value is stored as text, and each read parses it with its own fallback, so a missing or
 * hand-edited entry still gives a value. Writes reach the disk when the store syncs, for example
 * through sync().
 */
#include "UserSettings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
const QString kAktNr = u"Allgemein/AktNr"_s;
const QString kBooster = u"Allgemein/Booster"_s;
const QString kVolume = u"Allgemein/Lautstaerke"_s;
const QString kNotifications = u"Allgemein/Benachrichtigungen"_s;
const QString kReconnect = u"Allgemein/NeuVerbinden"_s;
const QString kDropShortTitles = u"Aufnahme/KurzeTitelVerwerfen"_s;
const QString kSkipRecordedTitles = u"Aufnahme/AufgenommeneUeberspringen"_s;
const QString kAccessCode = u"Merkzettel/Zugangscode"_s;
} // namespace

UserSettings::UserSettings(QSettings &store)
    : m_store(store)
{
    // Qt's default, stated: sync() must not fall back to rewriting the file in place.
    m_store.setAtomicSyncRequired(true);
}

qint16 UserSettings::readAktNr() const
{
    // The default is parsed like stored text. toShort fails outside -32768..32767, so "40000" or
    // "4.5" yields kDefaultAktNr.
    const QString text = m_store.value(kAktNr, u"4"_s).toString().trimmed();
    bool ok = false;
    const short value = text.toShort(&ok);
    return ok ? qint16(value) : kDefaultAktNr;
}

bool UserSettings::readBooster() const
{
    // The text is compared untrimmed, so only the exact text "0" reads as off.
    return m_store.value(kBooster, u"0"_s).toString() != u"0";
}

std::optional<int> UserSettings::readVolume() const
{
    bool ok = false;
    // There is no default here. An absent key gives empty text, toInt fails and the result is
    // nothing. "150" parses but lies outside the range, so it also gives nothing.
    const int value = m_store.value(kVolume).toString().trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 100)
        return std::nullopt;
    return value;
}

bool UserSettings::readReconnect() const
{
    return m_store.value(kReconnect, u"1"_s).toString().trimmed() != u"0";
}

void UserSettings::writeReconnect(bool on)
{
    m_store.setValue(kReconnect, on ? u"1"_s : u"0"_s);
}

QString UserSettings::readNotepadAccessCode() const
{
    const QString code = m_store.value(kAccessCode).toString();
    // An empty stored code counts as absent.
    return code.isEmpty() ? QString::fromLatin1(kDefaultAccessCode) : code;
}

bool UserSettings::readTitleNotifications() const
{
    return m_store.value(kNotifications, u"1"_s).toString().trimmed() != u"0";
}

void UserSettings::writeTitleNotifications(bool on)
{
    m_store.setValue(kNotifications, on ? u"1"_s : u"0"_s);
}

void UserSettings::writeVolume(int percent)
{
    // The value is clamped so that the next read accepts it: 150 is stored as "100", and -5 as
    // "0".
    m_store.setValue(kVolume, QString::number(qBound(0, percent, 100)));
}

void UserSettings::writeAktNr(qint16 nr)
{
    m_store.setValue(kAktNr, QString::number(nr));
}

void UserSettings::writeBooster(bool on)
{
    m_store.setValue(kBooster, on ? u"1"_s : u"0"_s);
}

bool UserSettings::readDropShortTitles() const
{
    // Only "1" turns it on after trimming, so " 1 " is on and any other text is off.
    return m_store.value(kDropShortTitles, u"0"_s).toString().trimmed() == u"1";
}

void UserSettings::writeDropShortTitles(bool on)
{
    m_store.setValue(kDropShortTitles, on ? u"1"_s : u"0"_s);
}

bool UserSettings::readSkipRecordedTitles() const
{
    return m_store.value(kSkipRecordedTitles, u"0"_s).toString().trimmed() == u"1";
}

void UserSettings::writeSkipRecordedTitles(bool on)
{
    m_store.setValue(kSkipRecordedTitles, on ? u"1"_s : u"0"_s);
}

void UserSettings::sync()
{
    m_store.sync();
}
