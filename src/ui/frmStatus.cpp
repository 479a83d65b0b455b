/*
 * Keeps at most one status window, in the static s_current, which the QPointer clears when the
 * window deletes itself on close. ShowStatus creates the window on demand, sets the text and
 * either starts the single-shot timer with the current interval or stops it. The timeout closes
 * the window, and the next call builds a new one.
 */
#include "frmStatus.h"

#include "DialogPlacement.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QPointer<frmStatus> frmStatus::s_current;
int frmStatus::s_interval = frmStatus::kCloseAfterMs;

frmStatus::frmStatus(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(u"frmStatus"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    // Appearing does not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(360, 110);
    auto *layout = new QVBoxLayout(this);
    m_lblStatus = new QLabel(u"lblStatus"_s, this);
    m_lblStatus->setObjectName(u"lblStatus"_s);
    m_lblStatus->setTextFormat(Qt::PlainText); // station names and titles stand in it
    m_lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_lblStatus->setWordWrap(true);
    layout->addWidget(m_lblStatus);
    m_Timer1.setSingleShot(true);
    connect(&m_Timer1, &QTimer::timeout, this, &frmStatus::Timer1_Timer);
}

frmStatus *frmStatus::ShowStatus(QWidget *owner, const QString &text, bool keepOpen)
{
    if (!s_current)
        s_current = new frmStatus(owner);
    frmStatus *w = s_current;
    w->m_lblStatus->setText(text);
    if (keepOpen)
        w->m_Timer1.stop();
    else
        w->m_Timer1.start(s_interval);
    w->show();
    w->raise();
    return w;
}

frmStatus *frmStatus::current()
{
    return s_current;
}

void frmStatus::setCloseInterval(int ms)
{
    s_interval = ms;
}

QString frmStatus::text() const
{
    return m_lblStatus->text();
}

void frmStatus::showEvent(QShowEvent *event)
{
    centreOver(this, parentWidget());
    QWidget::showEvent(event);
}

void frmStatus::Timer1_Timer()
{
    close(); // deletes the window; the next message creates it anew
}
