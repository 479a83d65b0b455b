#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

// Whether the X server reports the window fully covered by other windows. Only an X
// server without a compositor tells (VisibilityNotify); under a compositor, and on other
// platforms, the window never counts as covered here and Qt's expose events decide.
class CoverWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit CoverWatch(QWidget &window, QObject *parent = nullptr);
    ~CoverWatch() override;

    // Once the window has its X window (from its first show on).
    void watch();
    bool covered() const { return m_covered; }

signals:
    void changed();

protected:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

private:
    QWidget &m_window;
    quint32 m_xid = 0;
    bool m_covered = false;
};
