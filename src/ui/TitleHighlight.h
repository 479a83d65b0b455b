#pragma once

#include <QObject>
#include <initializer_list>

class QLabel;
class QWidget;

// The running title turns green under the pointer, with a tooltip, where a right click
// would note it; moving on to the labels beside it or to the window's free background
// takes the colour back. Every mouse move comes here: only a change restyles the label.
class TitleHighlight : public QObject {
    Q_OBJECT
public:
    TitleHighlight(QLabel *song, std::initializer_list<QWidget *> neighbours, QObject *parent);

    void clear() { set(false); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void songHovered();
    void set(bool green);

    QLabel *m_song;
    bool m_green = false;
};
