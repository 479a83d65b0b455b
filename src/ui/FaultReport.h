#pragma once

#include <QString>

struct Station;
class StationDatabase;

class QWidget;

// "Markierten Radiosender als fehlerhaft melden": opens the server's report page in
// the browser with the user's e-mail address, the station's name and number and its
// stream address as the query. Own stations are refused with a message. Without a
// stored address the user is asked for one, which is then stored (the dialog says
// so); cancelling ends the report. Returns true when the browser took the address.
bool RadiosenderFehler(
        const Station &station, StationDatabase &db, const QString &serverBaseUrl, QWidget *parent);

// The report text: address § name (Nr n) § stream address, with "§" and double
// quotes removed from the name.
QString faultReportText(const QString &email, const Station &station);
