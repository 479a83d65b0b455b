#pragma once

#include <QString>
#include <QtGlobal>

// A few thousand distinct genres, countries and rates label the catalogue's thousands of
// rows: a row keeps a number, the text lies here once. Numbers stay valid for the
// program's life (the table only grows, and only by texts it has not seen); any thread
// may use it.
namespace SharedText {

using Id = quint32;

// 0 is the empty text.
Id idOf(const QString &text);
QString text(Id id);

} // namespace SharedText
