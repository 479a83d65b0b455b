#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

// Text rules the station list relies on: case-insensitive matching that also folds
// umlauts and accented capitals ("ö" finds "Ö1"), and German phone-book-free
// dictionary order (DIN 5007-1: "ä" sorts with "a", "ß" as "ss", case ignored).
namespace GermanText {

// Case-folded form used for substring matching.
QString foldCase(const QString &text);

// Dictionary order of two UTF-8 texts: < 0, 0 or > 0. Letters compare by their base
// letter first, ignoring case and accents; only equal base texts are then told apart
// by accents, then by case, so the order is total and stable.
int compareUtf8(const char *a, int aLength, const char *b, int bLength);

// Registers the collation "GERMAN" and the function kfold(text) on a connection.
// Returns false when SQLite refuses either.
bool registerWith(sqlite3 *db);

} // namespace GermanText
