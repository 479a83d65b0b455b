/*
 * Builds the report URL from the stored or newly asked e-mail address and the station, then hands
 * it to the desktop's browser. Every refusal or failure shows a message and returns false. The
 * address comes from the settings first, then from the dialog. When writing a new address fails,
 * the failure is reported but the report still goes out.
 */
#include "FaultReport.h"

#include "DesktopServices.h"
#include "EmailAddressDialog.h"
#include "MessageBox.h"
#include "Station.h"
#include "StationDatabase.h"
#include "URLUtility.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QString faultReportText(const QString &email, const Station &station)
{
    QString name = station.SenderName;
    // The § separates the report's fields, so it is removed from the name to keep the name in a
    // single field.
    name.remove(u'§');
    name.remove(u'"');
    return email + u'§' + name + u" (Nr "_s + QString::number(station.Nr) + u')' + u'§'
            + station.SenderUrl;
}

bool RadiosenderFehler(
        const Station &station, StationDatabase &db, const QString &serverBaseUrl, QWidget *parent)
{
    if (!station.standard) {
        MsgBox(u"Da es sich um einen 'Eigenen Sender' handelt, kann für diesen Radiosender keine "
               "Fehlermeldung gesendet werden"_s,
                MessageBox::kInformation, u"Abbruch"_s);
        return false;
    }
    const auto settings = db.readSettings();
    if (!settings) {
        MsgBox(u"Ihre E-Mail-Adresse konnte nicht ausgelesen werden!"_s, MessageBox::kExclamation,
                u"Fehler!"_s);
        return false;
    }
    QString email = settings->extra2;
    if (email.isEmpty()) {
        // Nothing else ever stores the address: ask for it once, with consent to keep it.
        const std::optional<QString> given = EmailAddressDialog::ask(parent);
        if (!given)
            return false;
        email = *given;
        if (!db.writeEmailAddress(email))
            MsgBox(u"Die E-Mail-Adresse konnte nicht gespeichert werden: "_s + db.failureText()
                            + u" Die Meldung wird trotzdem gesendet."_s,
                    MessageBox::kExclamation, u"Hinweis"_s);
    }
    // The whole report text is URL-encoded as UTF-8 and appended after the query mark; QUrl parses
    // the result in strict mode.
    const QString target = serverBaseUrl + u"/sender/fehler.html?"_s
            + URLUtility::encodeURL_UTF8(faultReportText(email, station));
    if (!DesktopServices::openUrl(QUrl(target, QUrl::StrictMode))) {
        MsgBox(u"Internetverbindung fehlgeschlagen!"_s, MessageBox::kExclamation, u"Fehler!"_s);
        return false;
    }
    return true;
}
