#pragma once

#include <QString>

struct Station;
class StationDatabase;

// "Markierten Radiosender als fehlerhaft melden": opens the server's report page in
// the browser with the user's e-mail address, the station's name and number and its
// stream address as the query. Own stations and a missing address are refused with a
// message. Returns true when the browser took the address.
bool RadiosenderFehler(const Station &station, StationDatabase &db, const QString &serverBaseUrl);

// The report text: address § name (Nr n) § stream address, with "§" and double
// quotes removed from the name.
QString faultReportText(const QString &email, const Station &station);
