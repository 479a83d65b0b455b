/*
 * Gives the two recording options as checkable actions. Their state is read from the stored
 * settings and handed to the recorder once. After that, each toggle tells the recorder, writes the
 * setting and syncs it.
 */
#include "RecordingOptions.h"

#include "Recorder.h"
#include "UserSettings.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

RecordingOptions::RecordingOptions(UserSettings &settings, Recorder &recorder, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_recorder(recorder)
    , m_dropShort(new QAction(u"Titel unter 60 Sekunden nicht behalten"_s, this))
    , m_skipRecorded(new QAction(u"Bereits aufgenommene Titel überspringen"_s, this))
{
    m_dropShort->setCheckable(true);
    m_skipRecorded->setCheckable(true);
    m_dropShort->setChecked(m_settings.readDropShortTitles());
    m_skipRecorded->setChecked(m_settings.readSkipRecordedTitles());
    // This is handed over by hand, since setChecked above ran before the toggled handlers were
    // connected.
    m_recorder.setDropShortTitles(m_dropShort->isChecked());
    m_recorder.setSkipRecordedTitles(m_skipRecorded->isChecked());
    connect(m_dropShort, &QAction::toggled, this, [this](bool on) {
        m_recorder.setDropShortTitles(on);
        m_settings.writeDropShortTitles(on);
        // Written out at each toggle, not only when the settings object is done.
        m_settings.sync();
    });
    connect(m_skipRecorded, &QAction::toggled, this, [this](bool on) {
        m_recorder.setSkipRecordedTitles(on);
        m_settings.writeSkipRecordedTitles(on);
        m_settings.sync();
    });
}

void RecordingOptions::addMenuEntries(QMenu *menu) const
{
    menu->addAction(m_dropShort);
    menu->addAction(m_skipRecorded);
}
