#pragma once

#include <QWidget>

// One bar of the level meter (`picVUMeter`): a filled box from the bottom edge up to
// the bar height, cut at the top. Repaints only the rows that change.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget *parent = nullptr);

    void setBarHeight(int pixels);
    int barHeight() const { return m_height; }

    // A frame of the meter: both bars at once, painted in place and flushed together
    // where nothing lies over them (25 times a second, Qt's repaint path would cost more
    // than the drawing), else repainted as usual.
    static void setBarHeights(LevelMeter &left, int leftPixels, LevelMeter &right, int rightPixels);

    // The bar height for a level word half (0..32768) at the channel knob's value:
    // level / 32768 x height x knob / 44, unlimited (cut when drawn).
    static int heightFor(unsigned level, int innerHeight, int knob);

    // The height the bar shows where it was drawn by other means (DirectMeter): what
    // its next repaint draws.
    void setDrawnHeight(int pixels) { changeHeight(pixels); }

    static QColor troughColour() { return QColor(0x0E, 0x11, 0x0E); }
    static QColor barColour() { return QColor(0x00, 0xE0, 0x00); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Sets the height; returns the rows that change (empty: none).
    QRect changeHeight(int pixels);
    void paintBar(QPainter &p) const;

    int m_height = 0;
};
