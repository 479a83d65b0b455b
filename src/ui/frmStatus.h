#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

// A short-lived message window without buttons that closes itself 4 seconds after its
// timer is enabled. Callers go through ShowStatus; a message given while the window
// is up replaces its text and restarts the 4 seconds.
class frmStatus : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseAfterMs = 4000;

    // Shows the text (callers begin it with a line feed) centred over the owner.
    // keepOpen: the timer stays off until ShowStatus is called again without it.
    static frmStatus *ShowStatus(QWidget *owner, const QString &text, bool keepOpen = false);
    // The window that is up, if any.
    static frmStatus *current();
    // Tests shorten the 4 seconds.
    static void setCloseInterval(int ms);

    QString text() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    explicit frmStatus(QWidget *owner);
    void Timer1_Timer();

    QLabel *m_lblStatus = nullptr;
    QTimer m_Timer1;
    static QPointer<frmStatus> s_current;
    static int s_interval;
};
