#pragma once

#include <QObject>

class QAction;
class QMenu;
class Recorder;
class UserSettings;

// The two recording settings of the window's context menu, as checkable entries: read
// from the user's settings at start, handed to the recorder and stored on each change.
// GUI thread.
class RecordingOptions : public QObject {
    Q_OBJECT
public:
    RecordingOptions(UserSettings &settings, Recorder &recorder, QObject *parent = nullptr);

    // "Titel unter 60 Sekunden nicht behalten"
    QAction *dropShortTitlesAction() const { return m_dropShort; }
    // "Bereits aufgenommene Titel überspringen"
    QAction *skipRecordedTitlesAction() const { return m_skipRecorded; }
    // Adds both entries to the menu.
    void addMenuEntries(QMenu *menu) const;

private:
    UserSettings &m_settings;
    Recorder &m_recorder;
    QAction *m_dropShort;
    QAction *m_skipRecorded;
};
