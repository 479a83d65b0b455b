#pragma once

#include <QString>

class QSettings;

// The vendor server's base address, from which every server address is formed.
// The environment variable KESTRUNE_SERVER wins over the settings key
// "Server/Basisadresse"; without either the default on the reserved ".example"
// domain is used, so nothing is sent to a stranger's host. Only http and https
// addresses with a host are taken; the result has no trailing "/".
namespace ServerAddress {

inline constexpr char kDefault[] = "https://kestrune.example";

QString baseUrl(const QSettings &settings);
QString normalise(const QString &candidate); // empty when not usable

} // namespace ServerAddress
