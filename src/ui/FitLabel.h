#pragma once

#include <QLabel>

// A one-line label whose font shrinks (down to a least size) so that a long text, a
// station's name or a status such as "Verbindung unterbrochen – neuer Versuch 2 von 5
// ...", is read whole instead of cut off at the right.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    FitLabel(const QString &text, int largestPx, int leastPx, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_largestPx;
    int m_leastPx;
};
