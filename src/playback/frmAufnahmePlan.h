#pragma once

#include "RecordingPlanStore.h"

#include <QDialog>
#include <QList>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QCompleter;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

// "Aufnahme planen": the planned recordings as a list, and a form to add one or to
// change the one chosen in the list. What the form holds is checked before it is
// stored: a station from the list, a single run not over already, never more than two
// recordings at once within the next four weeks. Reads and writes the store itself;
// whoever runs the recordings reads it again on plansChanged. GUI thread.
class frmAufnahmePlan : public QDialog {
    Q_OBJECT
public:
    struct StationChoice {
        qint16 nr;
        QString name;
    };

    // `stations`: every station that can be chosen, own stations among them; `now`
    // gives the wall-clock time (tests fix it).
    frmAufnahmePlan(RecordingPlanStore &store, QList<StationChoice> stations, qint16 currentNr,
            std::function<QDateTime()> now, QWidget *parent = nullptr);

    // The list's line for a plan, e.g. "Mo, Mi 20:00–21:00 · Radio Süd · titelweise".
    static QString describe(const PlannedRecording &plan, const QDateTime &now);

    // Stores the form (a new plan, or the one loaded); false, with a message, when it
    // does not fit or cannot be stored.
    bool save();
    // Removes the plan marked in the list, without asking.
    void removeMarked();
    // Empties the form for a new plan.
    void newPlan();

    QListWidget *lstPlaene() const { return m_lstPlaene; }
    QLineEdit *txtSender() const { return m_txtSender; }
    QCompleter *senderCompleter() const { return m_completer; }
    QDateTimeEdit *dtBeginn() const { return m_dtBeginn; }
    QSpinBox *spnDauer() const { return m_spnDauer; }
    QComboBox *cboWiederholung() const { return m_cboWiederholung; }
    // Monday first, as Qt counts weekdays.
    QCheckBox *chkTag(int dayOfWeek) const { return m_chkTag.at(dayOfWeek - 1); }
    QRadioButton *optTitelweise() const { return m_optTitelweise; }
    QRadioButton *optEineDatei() const { return m_optEineDatei; }
    QPushButton *btnNeu() const { return m_btnNeu; }
    QPushButton *btnLoeschen() const { return m_btnLoeschen; }
    QPushButton *btnSpeichern() const { return m_btnSpeichern; }
    QPushButton *btnSchliessen() const { return m_btnSchliessen; }
    // The id of the plan the form changes; 0 for a new one.
    qint64 loadedId() const { return m_loadedId; }

signals:
    // After each plan stored or removed.
    void plansChanged();

private:
    void buildForm();
    // Reads the plans again and lists them, marking the one with `selectId`.
    void reload(qint64 selectId);
    void loadPlan(qint64 id);
    void fillForm(const PlannedRecording &plan);
    // The station the form names (exactly, case aside), or nothing.
    const StationChoice *chosenStation() const;
    PlannedRecording formPlan(const StationChoice &station) const;
    QDateTime nextQuarterHour() const;

    RecordingPlanStore &m_store;
    QList<StationChoice> m_stations;
    qint16 m_currentNr;
    std::function<QDateTime()> m_now;
    QList<PlannedRecording> m_plans; // as last read
    qint64 m_loadedId = 0;
    qint16 m_loadedNr = 0; // the station of the plan loaded, among several of one name

    QListWidget *m_lstPlaene;
    QLineEdit *m_txtSender;
    QCompleter *m_completer;
    QDateTimeEdit *m_dtBeginn;
    QSpinBox *m_spnDauer;
    QComboBox *m_cboWiederholung;
    std::array<QCheckBox *, 7> m_chkTag;
    QRadioButton *m_optTitelweise, *m_optEineDatei;
    QPushButton *m_btnNeu, *m_btnLoeschen, *m_btnSpeichern, *m_btnSchliessen;
};
