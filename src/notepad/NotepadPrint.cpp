/*
 * Builds the text lines of a printed notepad and paints them top to bottom. Each line is measured
 * with word wrap, and a line that no longer fits moves to a fresh page.
 */
#include "NotepadPrint.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

using namespace Qt::StringLiterals;

QStringList notepadPrintLines(
        const QStringList &entries, const QDateTime &printedAt, const QString &serverBaseUrl)
{
    const QString rule(45, u'-');
    QStringList lines { QString(), QString(), u"Kestrune - Merkzettel"_s, QString(), rule,
        QString(), QString() };
    lines += entries;
    lines += { QString(), QString(), rule, QString(),
        u"Ausdruck vom: "_s + printedAt.toString(u"dd.MM.yyyy hh:mm:ss"_s), QString(),
        serverBaseUrl + u"/ · Kontakt über die Website · die Kestrune-Entwickler"_s };
    return lines;
}

bool printNotepad(QPagedPaintDevice &device, const QStringList &lines)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(10.5);
    painter.setFont(font);
    const QRect page = painter.viewport();
    // Measured for the device, so the spacing matches its resolution.
    const int lineHeight = QFontMetrics(font, &device).lineSpacing();
    int y = 0;
    for (const QString &line : lines) {
        // An empty line takes one line height and is never measured or drawn.
        const QRect box = line.isEmpty()
                ? QRect(0, 0, page.width(), lineHeight)
                : painter.boundingRect(
                        QRect(0, 0, page.width(), page.height()), Qt::TextWordWrap, line);
        // The y > 0 test keeps a line taller than a page on the page it starts, instead of opening
        // page after page.
        if (y > 0 && y + box.height() > page.height()) {
            device.newPage();
            y = 0;
        }
        if (!line.isEmpty())
            painter.drawText(QRect(0, y, page.width(), box.height()), Qt::TextWordWrap, line);
        // A box never advances y by less than one line height.
        y += qMax(box.height(), lineHeight);
    }
    // The result of end() becomes the result of the whole print.
    return painter.end();
}
