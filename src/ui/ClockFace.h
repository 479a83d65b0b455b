#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QWidget>

// The clock's time or date (`lblZeit`, `lblDatum`), right-aligned over its piece of the
// skin, and the buffer gauge's percentage (`lblProgress`), left-aligned. They change
// every second or more often, so a change costs one small opaque paint: characters come
// from images rendered once, the window beneath is not painted, and no style sheet or
// text layout runs.
class ClockFace : public QWidget {
    Q_OBJECT
public:
    ClockFace(QWidget *parent, const QRect &geometry, int pixelSize, bool bold,
            Qt::Alignment alignment = Qt::AlignRight);

    QString text() const { return m_text; }
    // Paints at once, and only the characters that changed (a queued repaint would cost
    // another pass of the event loop every second).
    void setText(const QString &text);
    // The window's picture; the face keeps the piece it covers.
    void setBackground(const QImage &window);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Glyph {
        QImage image; // the character at x = m_pad, on its baseline
        qreal advance = 0;
    };
    const Glyph &glyph(QChar ch);
    void paintFace(QPainter &p);
    bool paintNow(const QRect &area);
    // Where each character of text starts and, last, where the text ends; empty when
    // text is laid out as a whole.
    QList<qreal> layout(const QString &text);

    const bool m_alignLeft;
    QString m_text;
    QList<qreal> m_x; // layout(m_text)
    QImage m_background;
    QHash<char16_t, Glyph> m_glyphs;
    QColor m_colour { 0xE0, 0xE0, 0xE0 };
    int m_pad = 0; // room for strokes beyond a character's advance
};

// The clock's time in the user's locale: its long format with seconds, without the time
// zone. The locale formats it once a minute; within the minute only the two digits of
// the seconds change, where the format shows them as two digits of their own.
class ClockText {
public:
    QString timeText(const QLocale &locale, QTime time);

private:
    QLocale m_locale;
    QString m_format; // empty: not read from m_locale yet
    int m_minute = -1; // of the day, in m_text
    QString m_text; // at second 0 of m_minute
    qsizetype m_secondsAt = -1; // where the seconds' two digits are in m_text; -1: none
};

// The local time, asking the time-zone rules once a minute instead of every second
// (zones change on whole minutes; a changed system zone shows within a minute).
class LocalTimeSource {
public:
    struct Reading {
        QDate date;
        QTime time;
    };
    Reading now();

private:
    qint64 m_nextLookup = 0; // ms since the epoch
    int m_offset = 0; // seconds east of UTC
};
