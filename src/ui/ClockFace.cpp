#include "ClockFace.h"

#include "InPlacePaint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

ClockFace::ClockFace(
        QWidget *parent, const QRect &geometry, int pixelSize, bool bold, Qt::Alignment alignment)
    : QWidget(parent)
    , m_alignLeft(alignment.testFlag(Qt::AlignLeft))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(geometry);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    setFont(f);
    m_pad = pixelSize / 6 + 1;
}

void ClockFace::setText(const QString &text)
{
    if (text == m_text)
        return;
    QList<qreal> x = layout(text);
    // Texts of the same length that start at the same place, or any two texts laid out
    // from the left: the changed characters are a run after unchanged ones (the seconds,
    // now and then the minutes; the percentage's digits).
    const bool comparable = !x.isEmpty() && !m_x.isEmpty()
            && (m_alignLeft || (x.size() == m_x.size() && x.first() == m_x.first()));
    if (!comparable) {
        m_text = text;
        m_x = std::move(x);
        repaint();
        return;
    }
    const qsizetype common = qMin(text.size(), m_text.size());
    qsizetype first = 0;
    while (first < common && text[first] == m_text[first] && x[first] == m_x[first])
        ++first;
    qsizetype last = text.size() - 1, oldLast = m_text.size() - 1;
    if (text.size() == m_text.size()) {
        while (last >= first && text[last] == m_text[last] && x[last] == m_x[last])
            --last;
        oldLast = last;
    }
    // x holds one more entry than the text: where it ends.
    const qreal left = qMin(x[first], m_x[first]) - m_pad;
    const qreal right = qMax(x[last + 1], m_x[oldLast + 1]) + m_pad;
    m_text = text;
    m_x = std::move(x);
    const QRect changed = QRectF(left, 0, right - left, height()).toAlignedRect() & rect();
    if (!paintNow(changed))
        repaint(changed);
}

bool ClockFace::paintNow(const QRect &area)
{
    if (!canPaintInPlace(*this, area))
        return false;
    paintInPlace({ { this, area, [this](QPainter &p) { paintFace(p); } } });
    return true;
}

QList<qreal> ClockFace::layout(const QString &text)
{
    // Characters that need their neighbours (surrogate pairs, joining scripts) are laid
    // out as a whole; a clock's digits and separators never do.
    for (QChar ch : text) {
        if (ch.isSurrogate()
                || (ch.script() != QChar::Script_Common && ch.script() != QChar::Script_Latin))
            return {};
    }
    QList<qreal> x;
    x.reserve(text.size() + 1);
    qreal at = 0;
    for (QChar ch : text) {
        x.append(at);
        at += glyph(ch).advance;
    }
    x.append(at);
    const qreal shift = m_alignLeft ? 0 : width() - at;
    for (qreal &v : x)
        v += shift;
    return x;
}

void ClockFace::setBackground(const QImage &window)
{
    const qreal dpr = window.devicePixelRatio();
    const QRect area((QPointF(geometry().topLeft()) * dpr).toPoint(), size() * dpr);
    m_background = window.copy(area);
    m_background.setDevicePixelRatio(dpr);
    update();
}

const ClockFace::Glyph &ClockFace::glyph(QChar ch)
{
    auto it = m_glyphs.find(ch.unicode());
    if (it != m_glyphs.end())
        return *it;
    const QFontMetricsF fm(font());
    Glyph g;
    g.advance = fm.horizontalAdvance(ch);
    const qreal dpr = devicePixelRatioF();
    const QSizeF size(g.advance + 2 * m_pad, height());
    g.image = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    g.image.setDevicePixelRatio(dpr);
    g.image.fill(Qt::transparent);
    QPainter p(&g.image);
    p.setFont(font());
    p.setPen(m_colour);
    // Centred vertically, as a label does it.
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(m_pad, baseline), QString(ch));
    p.end();
    return *m_glyphs.insert(ch.unicode(), std::move(g));
}

void ClockFace::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFace(p);
}

void ClockFace::paintFace(QPainter &p)
{
    // Source: where the window is see-through, so is the face.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_background.isNull())
        p.fillRect(rect(), Qt::transparent);
    else
        p.drawImage(0, 0, m_background);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_x.isEmpty() && !m_text.isEmpty()) {
        p.setPen(m_colour);
        p.drawText(
                rect(), (m_alignLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, m_text);
        return;
    }
    for (qsizetype i = 0; i < m_text.size(); ++i)
        p.drawImage(QPointF(m_x[i] - m_pad, 0), glyph(m_text[i]).image);
}

QString ClockText::timeText(const QLocale &locale, QTime time)
{
    if (m_format.isEmpty() || locale != m_locale) {
        m_locale = locale;
        m_format = locale.timeFormat(QLocale::LongFormat);
        m_format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$|^\\s*t+\\s*")));
        m_minute = -1;
    }
    const int minute = time.hour() * 60 + time.minute();
    if (minute != m_minute) {
        m_minute = minute;
        m_text = locale.toString(QTime(time.hour(), time.minute(), 0), m_format);
        // The seconds are where the texts of second 0 and second 11 differ, as "00"
        // and "11" and nowhere else (not so for one-digit seconds or other digits).
        const QString other = locale.toString(QTime(time.hour(), time.minute(), 11), m_format);
        m_secondsAt = -1;
        if (other.size() == m_text.size()) {
            qsizetype first = 0;
            while (first < m_text.size() && m_text[first] == other[first])
                ++first;
            if (first + 1 < m_text.size() && QStringView(m_text).mid(first, 2) == u"00"
                    && QStringView(other).mid(first, 2) == u"11"
                    && QStringView(m_text).mid(first + 2) == QStringView(other).mid(first + 2))
                m_secondsAt = first;
        }
    }
    if (m_secondsAt < 0)
        return locale.toString(time, m_format);
    QString text = m_text;
    text[m_secondsAt] = QChar(u'0' + time.second() / 10);
    text[m_secondsAt + 1] = QChar(u'0' + time.second() % 10);
    return text;
}

LocalTimeSource::Reading LocalTimeSource::now()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= m_nextLookup || ms < m_nextLookup - 60000) {
        m_offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        m_nextLookup = (ms / 60000 + 1) * 60000;
    }
    // The wall time read as if it were UTC: plain arithmetic, no zone rules.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms + qint64(m_offset) * 1000, Qt::UTC);
    return { wall.date(), wall.time() };
}
