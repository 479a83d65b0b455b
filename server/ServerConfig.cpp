#include "ServerConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

QString usageText()
{
    return u"Aufruf: kestrune-server --root ORDNER [--listen HOST:PORT] [--config DATEI]\n"
           "  --root ORDNER      listupdate.txt, version.txt, Hilfeseiten, outbox.sqlite\n"
           "  --listen HOST:PORT Adresse (Vorgabe 127.0.0.1:8080; Port 0: ein freier Port)\n"
           "  --config DATEI     Einstellungen (Vorgabe ORDNER/kestrune-server.ini)\n"_s;
}

namespace {

bool parseListen(const QString &text, QString *host, int *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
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
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--help" || a == u"-h") {
            *helpOnly = true;
            return true;
        }
        QString *target = a == u"--listen" ? &listen
                : a == u"--root"           ? &root
                : a == u"--config"         ? &configFile
                                           : nullptr;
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
    config->service.accessCode =
            ini.value(u"Dienst/Zugangscode"_s, QString::fromLatin1(kDefaultAccessCode)).toString();
    bool okBody = false, okNotes = false;
    const qlonglong maxBody = ini.value(u"Dienst/MaxAnfrage"_s, 65536).toLongLong(&okBody);
    const qlonglong maxNotes = ini.value(u"Dienst/MaxMerkzettel"_s, 32768).toLongLong(&okNotes);
    if (!okBody || !okNotes || maxBody < 1024 || maxNotes < 1) {
        *error = u"MaxAnfrage (mindestens 1024) und MaxMerkzettel müssen Zahlen sein"_s;
        return false;
    }
    config->service.maxBody = size_t(maxBody);
    config->service.maxNotes = qsizetype(maxNotes);
    if (config->service.accessCode.isEmpty()) {
        *error = u"Zugangscode darf nicht leer sein"_s;
        return false;
    }

    SmtpSettings &smtp = config->smtp;
    smtp.relay = ini.value(u"SMTP/Relay"_s).toString();
    smtp.from = ini.value(u"SMTP/Absender"_s).toString();
    smtp.user = ini.value(u"SMTP/Benutzer"_s).toString();
    smtp.startTls = ini.value(u"SMTP/StartTLS"_s, true).toBool();
    smtp.password = qEnvironmentVariable("KESTRUNE_SMTP_PASSWORD");
    if (!smtp.relay.isEmpty()) {
        const QUrl relay(smtp.relay, QUrl::StrictMode);
        const bool implicitTls = relay.scheme() == u"smtps";
        if (!relay.isValid() || relay.host().isEmpty()
                || (relay.scheme() != u"smtp" && !implicitTls)) {
            *error = u"SMTP/Relay erwartet smtp://HOST:PORT oder smtps://HOST:PORT"_s;
            return false;
        }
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
