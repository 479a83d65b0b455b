#include "FaultReport.h"

#include "DesktopServices.h"
#include "MessageBox.h"
#include "Station.h"
#include "StationDatabase.h"
#include "URLUtility.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QString faultReportText(const QString &email, const Station &station)
{
    QString name = station.SenderName;
    name.remove(u'§');
    name.remove(u'"');
    return email + u'§' + name + u" (Nr "_s + QString::number(station.Nr) + u')' + u'§'
            + station.SenderUrl;
}

bool RadiosenderFehler(const Station &station, StationDatabase &db, const QString &serverBaseUrl)
{
    if (!station.standard) {
        MsgBox(u"Da es sich um einen 'Eigenen Sender' handelt, kann für diesen Radiosender keine "
               "Fehlermeldung gesendet werden"_s,
                MessageBox::kInformation, u"Abbruch"_s);
        return false;
    }
    const auto settings = db.readSettings();
    const QString email = settings ? settings->extra2 : QString();
    if (email.isEmpty()) {
        MsgBox(u"Deine E-Mail-Adresse konnte nicht ausgelesen werden!"_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        return false;
    }
    const QString target = serverBaseUrl + u"/sender/fehler.html?"_s
            + URLUtility::encodeURL_UTF8(faultReportText(email, station));
    if (!DesktopServices::openUrl(QUrl(target, QUrl::StrictMode))) {
        MsgBox(u"Internetverbindung fehlgeschlagen!"_s, MessageBox::kExclamation, u"Fehler!"_s);
        return false;
    }
    return true;
}
