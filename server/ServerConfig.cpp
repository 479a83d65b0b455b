/*
 * Turns the command line and the INI settings file into a ServerConfig. An optional command word
 * comes first, then options with their values; then the root folder, listen address and settings
 * file are checked. Every numeric setting is read through one bounds-checking helper. A bad number
 * does not stop reading: the first bad key is kept and reported only after the URL, port and date
 * checks. Any failure returns false with a German message in *error.
 */
#include "ServerConfig.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

// The German usage text for the four forms that parseConfig accepts.
QString usageText()
{
    return u"Aufruf: kestrune-server --root ORDNER [--listen HOST:PORT] [--config DATEI]\n"
           "       kestrune-server check --root ORDNER [--config DATEI] [--freigeben]\n"
           "       kestrune-server report --root ORDNER\n"
           "       kestrune-server export-changes --root ORDNER [--seit JJJJ-MM-TT]\n"
           "  --root ORDNER      listupdate.txt, version.txt, Hilfeseiten, outbox.sqlite,\n"
           "                     health.sqlite\n"
           "  --listen HOST:PORT Adresse (Vorgabe 127.0.0.1:8080; Port 0: ein freier Port)\n"
           "  --config DATEI     Einstellungen (Vorgabe ORDNER/kestrune-server.ini)\n"
           "  check              prüft jeden Sender der Liste einmal und veröffentlicht\n"
           "                     die Änderungen (mehr als erlaubt nur mit --freigeben)\n"
           "  report             zeigt den letzten Prüflauf und die am längsten\n"
           "                     fehlerhaften Sender\n"
           "  export-changes     gibt die Änderungen der Prüfung als Zeilen für\n"
           "                     data/stations.tsv aus\n"_s;
}

namespace {

// Splits at the last colon, so a bracketed IPv6 host keeps its own colons: "[::1]:8080" gives
// colon index 5, host "::1" once the brackets are stripped, and port 8080.
bool parseListen(const QString &text, QString *host, int *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    // Index -1 means there is no colon and index 0 means there is no host; both are refused.
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    // Port 0 passes; the usage text describes it as asking for a free port.
    if (!ok || p < 0 || p > 65535 || h.isEmpty())
        return false;
    *host = h;
    *port = p;
    return true;
}

} // namespace

bool parseConfig(const QStringList &args, ServerConfig *config, bool *helpOnly, QString *error)
{
    *helpOnly = false;
    QString listen, root, configFile;
    // args[0] is the program name. A recognised command word at args[1] starts the option scan at
    // index 2. Any other word leaves Serve and is scanned as an option, so a mistyped command
    // fails as an unknown option.
    qsizetype first = 1;
    if (args.size() > 1) {
        const QString &word = args.at(1);
        using C = ServerConfig::Command;
        config->command = word == u"check"  ? C::Check
                : word == u"report"         ? C::Report
                : word == u"export-changes" ? C::ExportChanges
                                            : C::Serve;
        if (config->command != C::Serve)
            first = 2;
    }
    for (qsizetype i = first; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // --help returns true before the root is checked, so help works without any other option.
        if (a == u"--help" || a == u"-h") {
            *helpOnly = true;
            return true;
        }
        // --freigeben and --seit count only after their own command; anywhere else they fall
        // through to the unknown-option error.
        if (a == u"--freigeben" && config->command == ServerConfig::Command::Check) {
            config->health.publishBeyondLimits = true;
            continue;
        }
        QString *target = a == u"--listen" ? &listen
                : a == u"--root"           ? &root
                : a == u"--config"         ? &configFile
                : a == u"--seit" && config->command == ServerConfig::Command::ExportChanges
                ? &config->since
                : nullptr;
        // An option given as the last word has no value and is refused. A repeated option
        // overwrites its earlier value.
        if (!target || i + 1 >= args.size()) {
            *error = u"Unbekannte oder unvollständige Option: "_s + a;
            return false;
        }
        *target = args.at(++i);
    }
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        *error = u"--root muss ein vorhandener Ordner sein"_s;
        return false;
    }
    config->service.root = QDir(root).absolutePath();
    if (!listen.isEmpty() && !parseListen(listen, &config->host, &config->port)) {
        *error = u"--listen erwartet HOST:PORT, z. B. 127.0.0.1:8080"_s;
        return false;
    }
    // Only an explicitly named settings file must exist; the default path is not checked here and
    // goes straight to QSettings.
    if (configFile.isEmpty()) {
        configFile = QDir(root).filePath(u"kestrune-server.ini"_s);
    } else if (!QFileInfo(configFile).isFile()) {
        *error = u"Einstellungsdatei fehlt: "_s + configFile;
        return false;
    }

    const QSettings ini(configFile, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = u"Einstellungsdatei nicht lesbar: "_s + configFile;
        return false;
    }
    config->configFile = configFile;
    config->service.accessCode =
            ini.value(u"Dienst/Zugangscode"_s, QString::fromLatin1(kDefaultAccessCode)).toString();
    // A number within its bounds, or a message naming the key.
    QString badKey;
    // Both a non-number and an out-of-range value give the fallback, so reading goes on and only
    // the first bad key's message is kept. For example, Dienst/AufbewahrungTage=0 yields 30 and
    // the message that it must be from 1 to 3650.
    const auto number = [&](const QString &key, qlonglong fallback, qlonglong min, qlonglong max) {
        bool ok = false;
        const qlonglong v = ini.value(key, fallback).toLongLong(&ok);
        if (!ok || v < min || v > max) {
            if (badKey.isEmpty())
                badKey = key + u" muss eine Zahl von "_s + QString::number(min) + u" bis "_s
                        + QString::number(max) + u" sein"_s;
            return fallback;
        }
        return v;
    };
    ServiceSettings &service = config->service;
    // 16 << 20 is 16 MiB as the upper bound; the default 65536 allows 64 KiB bodies.
    service.maxBody = size_t(number(u"Dienst/MaxAnfrage"_s, 65536, 1024, 16 << 20));
    service.maxNotes = qsizetype(number(u"Dienst/MaxMerkzettel"_s, 32768, 1, 1 << 20));
    // The value is read in megabytes and shifted into bytes, so the default 64 becomes 67108864.
    // The cap of 1 << 20 MB keeps the result at 2^40 bytes, well inside qint64.
    service.maxOutboxBytes = number(u"Dienst/MaxAusgangMB"_s, 64, 1, 1 << 20) << 20;
    service.keepDays = int(number(u"Dienst/AufbewahrungTage"_s, 30, 1, 3650));
    service.perClientHour = int(number(u"Grenzen/ProClientStunde"_s, 20, 0, 1 << 20));
    service.perRecipientHour = int(number(u"Grenzen/ProEmpfaengerStunde"_s, 5, 0, 1 << 20));
    service.totalHour = int(number(u"Grenzen/GesamtStunde"_s, 500, 0, 1 << 24));
    // Each proxy entry is trimmed, but empty entries stay, unlike the reachability list below.
    service.trustedProxies = ini.value(u"Dienst/VertrauteProxys"_s).toStringList();
    for (QString &p : service.trustedProxies)
        p = p.trimmed();
    service.publicUrl = ini.value(u"Dienst/Adresse"_s).toString();
    while (service.publicUrl.endsWith(u'/'))
        service.publicUrl.chop(1);
    // Only the scheme's prefix is checked, so both http and https pass; an empty address skips the
    // check.
    if (!service.publicUrl.isEmpty()
            && !QUrl(service.publicUrl, QUrl::StrictMode).scheme().startsWith(u"http")) {
        *error = u"Dienst/Adresse erwartet https://HOST (die Adresse der Bestätigungslinks)"_s;
        return false;
    }
    HttpLimits &http = config->http;
    http.threads = int(number(u"HTTP/Threads"_s, 2, 1, 64));
    http.maxConnections = int(number(u"HTTP/MaxVerbindungen"_s, 512, 1, 100000));
    http.perClientConnections = int(number(u"HTTP/MaxVerbindungenProClient"_s, 32, 1, 100000));
    http.requestSeconds = int(number(u"HTTP/AnfrageFrist"_s, 10, 1, 3600));
    http.idleSeconds = int(number(u"HTTP/Leerlauf"_s, 15, 1, 3600));
    http.answerSeconds = int(number(u"HTTP/AntwortFrist"_s, 300, 1, 86400));
    http.backlog = int(number(u"HTTP/Warteschlange"_s, 1024, 16, 65535));
    http.connectionMemory = size_t(number(u"HTTP/SpeicherProVerbindung"_s, 32768, 8192, 1 << 20));
    HealthSettings &health = config->health;
    health.intervalHours = int(number(u"Pruefung/Intervall"_s, 6, 0, 24 * 365));
    health.connections = int(number(u"Pruefung/Verbindungen"_s, 32, 1, 1024));
    // Deadlines are given in seconds and stored in milliseconds: the defaults 5 and 15 become 5000
    // and 15000.
    health.limits.connectMs = int(number(u"Pruefung/Verbindungsfrist"_s, 5, 1, 120)) * 1000;
    health.limits.totalMs = int(number(u"Pruefung/Gesamtfrist"_s, 15, 1, 600)) * 1000;
    // Addresses of the own network the check may reach all the same (tests, a station
    // the operator runs beside the service), and the ports it never reaches.
    for (const QString &address : ini.value(u"Pruefung/ErlaubteAdressen"_s).toStringList())
        health.limits.targets.allowedAddresses.insert(address.trimmed().toStdString());
    // A present GesperrtePorts key replaces the built-in set rather than adding to it. A
    // non-number here fails at once instead of waiting like badKey.
    if (ini.contains(u"Pruefung/GesperrtePorts"_s)) {
        health.limits.targets.forbiddenPorts.clear();
        for (const QString &port : ini.value(u"Pruefung/GesperrtePorts"_s).toStringList()) {
            bool ok = false;
            const int value = port.trimmed().toInt(&ok);
            if (!ok || value < 0 || value > 65535) {
                if (error)
                    *error = u"Pruefung/GesperrtePorts: keine Portnummer: "_s + port;
                return false;
            }
            health.limits.targets.forbiddenPorts.insert(value);
        }
    }
    // Days become seconds: the default 3 gives 259200.
    health.rules.dropAfterSeconds = number(u"Pruefung/StreichenNachTagen"_s, 3, 1, 3650) * 86400;
    health.rules.dropAfterChecks = int(number(u"Pruefung/StreichenNachPruefungen"_s, 4, 1, 1000));
    health.rules.followMoves = ini.value(u"Pruefung/Umzuege"_s, true).toBool();
    health.rules.correctBitrates = ini.value(u"Pruefung/Bitraten"_s, true).toBool();
    health.keepDays = int(number(u"Pruefung/VerlaufTage"_s, 7, 1, 3650));
    // Percent limits are whole numbers from 0 to 100, stored as double.
    health.maxDroppedPercent = double(number(u"Pruefung/HoechstensGestrichenProzent"_s, 2, 0, 100));
    health.maxChangedPercent = double(number(u"Pruefung/HoechstensGeaendertProzent"_s, 5, 0, 100));
    // Entries are trimmed and those left empty are removed.
    health.reachability = ini.value(u"Pruefung/Erreichbarkeit"_s).toStringList();
    for (QString &a : health.reachability)
        a = a.trimmed();
    health.reachability.removeAll(QString());
    service.statusFor = ini.value(u"Pruefung/StatusFuer"_s).toStringList();
    for (QString &a : service.statusFor)
        a = a.trimmed();
    // The --seit date is checked only when it was given.
    if (!config->since.isEmpty() && !QDate::fromString(config->since, u"yyyy-MM-dd"_s).isValid()) {
        *error = u"--seit erwartet ein Datum JJJJ-MM-TT"_s;
        return false;
    }
    // The first bad number is reported only here, after the structural checks above, and only one
    // key is named even when several are bad.
    if (!badKey.isEmpty()) {
        *error = badKey;
        return false;
    }
    // The access code falls back to kDefaultAccessCode only when the key is absent. A key present
    // but set to nothing yields an empty code and is refused.
    if (config->service.accessCode.isEmpty()) {
        *error = u"Zugangscode darf nicht leer sein"_s;
        return false;
    }

    SmtpSettings &smtp = config->smtp;
    smtp.relay = ini.value(u"SMTP/Relay"_s).toString();
    smtp.from = ini.value(u"SMTP/Absender"_s).toString();
    smtp.user = ini.value(u"SMTP/Benutzer"_s).toString();
    smtp.startTls = ini.value(u"SMTP/StartTLS"_s, true).toBool();
    // The SMTP password comes only from the environment, never from the settings file.
    smtp.password = qEnvironmentVariable("KESTRUNE_SMTP_PASSWORD");
    // These checks run only when a relay is set; without a relay the sender and login settings are
    // not checked.
    if (!smtp.relay.isEmpty()) {
        const QUrl relay(smtp.relay, QUrl::StrictMode);
        const bool implicitTls = relay.scheme() == u"smtps";
        if (!relay.isValid() || relay.host().isEmpty()
                || (relay.scheme() != u"smtp" && !implicitTls)) {
            *error = u"SMTP/Relay erwartet smtp://HOST:PORT oder smtps://HOST:PORT"_s;
            return false;
        }
        // The sender is refused when it lacks '@' or contains a CR or LF.
        if (!smtp.from.contains(u'@') || smtp.from.contains(u'\n') || smtp.from.contains(u'\r')) {
            *error = u"SMTP/Absender (eine E-Mail-Adresse) fehlt"_s;
            return false;
        }
        if (!smtp.user.isEmpty() && !implicitTls && !smtp.startTls) {
            *error = u"Anmeldung am Relay nur verschlüsselt: StartTLS=true oder smtps://"_s;
            return false;
        }
    }
    return true;
}
