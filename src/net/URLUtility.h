#pragma once

#include <QString>

namespace URLUtility {

// Percent-encodes a text as UTF-8: ASCII letters and digits stay, every other byte
// becomes "%" and two upper-case hex digits (a blank is %20, "ä" is %C3%A4).
QString encodeURL_UTF8(const QString &text);

} // namespace URLUtility
