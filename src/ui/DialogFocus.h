#pragma once

#include <QObject>

// Gives every dialog the keyboard focus when it opens, and its window again when it
// closes. A window manager usually does this; without one (a kiosk, a bare X session) a
// new dialog would leave the keys with the main window, so that Escape, Return and Tab
// would not reach it, and a closed one would leave them nowhere. Lives as long as its
// parent; watches the application's show events meanwhile. GUI thread.
class DialogFocus : public QObject {
    Q_OBJECT
public:
    explicit DialogFocus(QObject *parent);
    ~DialogFocus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
