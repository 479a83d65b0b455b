#pragma once

#include <QDial>

// A rotary knob with a whole-number value 0..100, drawn to suit the dark skin.
// valueChanged fires for every change; userTurned only for the user's own turns, so
// that values the program sets do not count as the user's action.
class Knob : public QDial {
    Q_OBJECT
public:
    explicit Knob(QWidget *parent = nullptr);

signals:
    void userTurned(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
};
