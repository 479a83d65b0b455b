#pragma once

#include <QWidget>

// The buffer gauge (`ProgressBar1`): a bar filled to the share of the buffer, 0 to 100.
// While a stream plays it changes on most ticks, so a change paints only the columns
// between the old and the new end of the fill, in place where nothing lies over them
// (no style sheet, no queued repaint).
class BufferGauge : public QWidget {
    Q_OBJECT
public:
    explicit BufferGauge(QWidget *parent = nullptr);

    int value() const { return m_value; }
    // Clamped to 0..100.
    void setValue(int percent);

    static QColor frameColour() { return QColor(0x50, 0x50, 0x50); }
    static QColor troughColour() { return QColor(0x1C, 0x1C, 0x1C); }
    static QColor fillColour() { return QColor(0x00, 0xC0, 0x00); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the fill ends for a value, in widget coordinates.
    int fillEnd(int percent) const;
    void paintInside(QPainter &p) const;

    int m_value = 0;
};
