/*
 * Dialog that lists, edits, adds and deletes planned recordings kept in a RecordingPlanStore. Each
 * list item shows describe's line and carries the plan's id in its UserRole; choosing an item
 * copies that plan into the form through loadPlan and fillForm and records its id and station in
 * m_loadedId and m_loadedNr. save builds a plan from the form, rereads the store, checks it
 * against the others with RecordingScheduler::fits, then updates or adds it, reloads the list and
 * emits plansChanged. removeMarked deletes the marked plan and reloads the same way. All times
 * come from m_now.
 */
#include "frmAufnahmePlan.h"

#include "MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRecordingPlan, "kestrune.recording.plan")

namespace {

using Repeat = PlannedRecording::Repeat;

const QString kTitle = u"Aufnahme planen"_s;
// Passed to RecordingScheduler::fits in save.
constexpr int kCheckDays = 28; // how far ahead a plan is checked against the others

// Index d is weekday d + 1, Monday first, matching bit d of PlannedRecording::weekdays.
const std::array<QString, 7> kShortDays = { u"Mo"_s, u"Di"_s, u"Mi"_s, u"Do"_s, u"Fr"_s, u"Sa"_s,
    u"So"_s };
const std::array<QString, 7> kDayNames = { u"Montag"_s, u"Dienstag"_s, u"Mittwoch"_s,
    u"Donnerstag"_s, u"Freitag"_s, u"Samstag"_s, u"Sonntag"_s };

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // With autoDefault off, Enter in the form triggers only the save button, which is the one set
    // as default.
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const QString &caption, QWidget *buddy)
{
    auto *l = new QLabel(caption, parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

// A null clock falls back to QDateTime::currentDateTime. The form is filled as a new plan before
// the list loads, and selectId 0 selects no row.
frmAufnahmePlan::frmAufnahmePlan(RecordingPlanStore &store, QList<StationChoice> stations,
        qint16 currentNr, std::function<QDateTime()> now, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_stations(std::move(stations))
    , m_currentNr(currentNr)
    , m_now(now ? std::move(now) : std::function<QDateTime()>(&QDateTime::currentDateTime))
{
    setObjectName(u"frmAufnahmePlan"_s);
    setWindowTitle(kTitle);
    buildForm();
    newPlan();
    reload(0);
}

void frmAufnahmePlan::buildForm()
{
    m_lstPlaene = new QListWidget(this);
    m_lstPlaene->setObjectName(u"lstPlaene"_s);
    m_lstPlaene->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstPlaene->setAccessibleName(u"Geplante Aufnahmen"_s);
    auto *lblPlaene = label(this, u"&Geplante Aufnahmen"_s, m_lstPlaene);
    m_btnNeu = button(this, u"btnNeu"_s, u"&Neu"_s);
    m_btnNeu->setToolTip(u"Eine neue Aufnahme planen"_s);
    m_btnLoeschen = button(this, u"btnLoeschen"_s, u"&Löschen"_s);
    m_btnLoeschen->setToolTip(u"Die markierte geplante Aufnahme löschen"_s);

    m_txtSender = new QLineEdit(this);
    m_txtSender->setObjectName(u"txtSender"_s);
    QStringList names;
    // Names are listed once each for the completer; stations sharing a name are told apart later
    // by chosenStation.
    for (const StationChoice &s : std::as_const(m_stations)) {
        if (!names.contains(s.name))
            names.append(s.name);
    }
    m_completer = new QCompleter(names, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name, ignoring case, not just at its start.
    m_completer->setFilterMode(Qt::MatchContains);
    m_txtSender->setCompleter(m_completer);

    m_dtBeginn = new QDateTimeEdit(this);
    m_dtBeginn->setObjectName(u"dtBeginn"_s);
    m_dtBeginn->setDisplayFormat(u"dd.MM.yyyy HH:mm"_s);
    m_dtBeginn->setCalendarPopup(true);

    m_spnDauer = new QSpinBox(this);
    m_spnDauer->setObjectName(u"spnDauer"_s);
    // The same range that isValid accepts.
    m_spnDauer->setRange(1, PlannedRecording::kMaxMinutes);
    m_spnDauer->setSuffix(u" Min."_s);

    m_cboWiederholung = new QComboBox(this);
    m_cboWiederholung->setObjectName(u"cboWiederholung"_s);
    // In the order of PlannedRecording::Repeat.
    m_cboWiederholung->addItems({ u"Einmal"_s, u"Täglich"_s, u"Wöchentlich"_s });
    auto *dayRow = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        m_chkTag[d] = new QCheckBox(kShortDays[d], this);
        // Object names use the weekday numbers 1 to 7, not the array index.
        m_chkTag[d]->setObjectName(u"chkTag"_s + QString::number(d + 1));
        m_chkTag[d]->setAccessibleName(kDayNames[d]);
        m_chkTag[d]->setToolTip(
                u"Wöchentlich am "_s + kDayNames[d] + u" (keiner gewählt: am Tag des Beginns)"_s);
        dayRow->addWidget(m_chkTag[d]);
    }
    dayRow->addStretch(1);

    m_optTitelweise = new QRadioButton(u"Ein &Titel je Datei"_s, this);
    m_optTitelweise->setObjectName(u"optTitelweise"_s);
    m_optEineDatei = new QRadioButton(u"Eine Datei für die ganze &Zeit"_s, this);
    m_optEineDatei->setObjectName(u"optEineDatei"_s);
    auto *splitRow = new QVBoxLayout;
    splitRow->addWidget(m_optTitelweise);
    splitRow->addWidget(m_optEineDatei);

    m_btnSpeichern = button(this, u"btnSpeichern"_s, u"Spei&chern"_s);
    m_btnSpeichern->setDefault(true);
    m_btnSchliessen = button(this, u"btnSchliessen"_s, u"Schließen"_s);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblPlaene);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(m_lstPlaene, 1);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(m_btnNeu);
    listButtons->addWidget(m_btnLoeschen);
    listButtons->addStretch(1);
    listRow->addLayout(listButtons);
    layout->addLayout(listRow, 1);
    auto *form = new QFormLayout;
    form->addRow(label(this, u"&Sender:"_s, m_txtSender), m_txtSender);
    form->addRow(label(this, u"&Beginn:"_s, m_dtBeginn), m_dtBeginn);
    form->addRow(label(this, u"&Dauer:"_s, m_spnDauer), m_spnDauer);
    form->addRow(label(this, u"&Wiederholung:"_s, m_cboWiederholung), m_cboWiederholung);
    form->addRow(new QLabel(u"Wochentage:"_s, this), dayRow);
    form->addRow(label(this, u"A&ufteilen:"_s, m_optTitelweise), splitRow);
    layout->addLayout(form);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_btnSpeichern);
    buttonRow->addWidget(m_btnSchliessen);
    layout->addLayout(buttonRow);
    resize(560, 480);

    QList<QWidget *> order { m_lstPlaene, m_btnNeu, m_btnLoeschen, m_txtSender, m_dtBeginn,
        m_spnDauer, m_cboWiederholung };
    for (QCheckBox *c : m_chkTag)
        order.append(c);
    order << m_optTitelweise << m_optEineDatei << m_btnSpeichern << m_btnSchliessen;
    // Each widget is chained to the next, giving the visual order top to bottom.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Weekday boxes are usable only when weekly is chosen; their checks are read only then.
    connect(m_cboWiederholung, &QComboBox::currentIndexChanged, this, [this](int index) {
        for (QCheckBox *c : m_chkTag)
            c->setEnabled(index == int(Repeat::Weekly));
    });
    connect(m_lstPlaene, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // The item is null when the list loses its current row; rebuilding and clearing happen
        // with signals blocked.
        m_btnLoeschen->setEnabled(item != nullptr);
        if (item)
            loadPlan(item->data(Qt::UserRole).toLongLong());
    });
    connect(m_btnNeu, &QPushButton::clicked, this, &frmAufnahmePlan::newPlan);
    connect(m_btnLoeschen, &QPushButton::clicked, this, &frmAufnahmePlan::removeMarked);
    connect(m_btnSpeichern, &QPushButton::clicked, this, &frmAufnahmePlan::save);
    connect(m_btnSchliessen, &QPushButton::clicked, this, &QDialog::reject);
}

QString frmAufnahmePlan::describe(const PlannedRecording &plan, const QDateTime &now)
{
    // The end may fall on the next day: a start at 22:30 with 90 minutes shows 22:30–00:00.
    const QDateTime end = plan.start.addSecs(qint64(plan.minutes) * 60);
    const QString times = plan.start.toString(u"HH:mm"_s) + u"–"_s + end.toString(u"HH:mm"_s);
    QString when;
    switch (plan.repeat) {
    case Repeat::Once:
        when = u"einmal "_s + plan.start.toString(u"dd.MM.yyyy"_s) + u' ' + times;
        break;
    case Repeat::Daily: when = u"täglich "_s + times; break;
    case Repeat::Weekly: {
        // A weekly plan without chosen days runs on its start's weekday, so that day is shown; an
        // invalid start falls back to Monday.
        const int own = plan.start.isValid() ? plan.start.date().dayOfWeek() : 1;
        const quint8 days = plan.weekdays ? plan.weekdays : quint8(1u << (own - 1));
        QStringList names;
        for (int d = 0; d < 7; ++d) {
            if ((days >> d) & 1u)
                names.append(kShortDays[d]);
        }
        when = names.join(u", "_s) + u' ' + times;
        break;
    }
    }
    // Repeating plans whose first day is after today get their first date appended.
    if (plan.repeat != Repeat::Once && plan.start.date() > now.date())
        when += u" ab "_s + plan.start.toString(u"dd.MM.yyyy"_s);
    QString line = when + u" · "_s + plan.stationName + u" · "_s
            + (plan.byTitle ? u"titelweise"_s : u"eine Datei"_s);
    // A single plan whose end equals now already counts as over.
    if (plan.repeat == Repeat::Once && end <= now)
        line += u" · vorbei"_s;
    return line;
}

void frmAufnahmePlan::reload(qint64 selectId)
{
    const std::optional<QList<PlannedRecording>> plans = m_store.read();
    // A failed read leaves the list empty; the message comes only after the list is rebuilt.
    m_plans = plans.value_or(QList<PlannedRecording>());
    const QDateTime now = m_now();
    int selectRow = -1;
    {
        // Blocked so that clearing and refilling do not call loadPlan for each row.
        const QSignalBlocker block(m_lstPlaene);
        m_lstPlaene->clear();
        for (const PlannedRecording &p : std::as_const(m_plans)) {
            auto *item = new QListWidgetItem(describe(p, now), m_lstPlaene);
            item->setData(Qt::UserRole, p.id);
            // A selectId of 0 never matches, so unsaved plans are not selected.
            if (p.id == selectId && selectId != 0)
                selectRow = m_lstPlaene->count() - 1;
        }
    }
    // Delete stays disabled unless setCurrentRow below emits currentItemChanged, which enables it
    // and loads the plan.
    m_btnLoeschen->setEnabled(false);
    if (selectRow >= 0)
        m_lstPlaene->setCurrentRow(selectRow);
    if (!plans) {
        qCWarning(lcRecordingPlan) << "reading the plans failed:" << m_store.lastError();
        MsgBox(u"Die geplanten Aufnahmen können nicht gelesen werden."_s, MessageBox::kExclamation,
                kTitle);
    }
}

// An id not in m_plans leaves the form and the loaded id and station as they were.
void frmAufnahmePlan::loadPlan(qint64 id)
{
    for (const PlannedRecording &p : std::as_const(m_plans)) {
        if (p.id == id) {
            fillForm(p);
            m_loadedId = id;
            m_loadedNr = p.stationNr;
            return;
        }
    }
}

void frmAufnahmePlan::fillForm(const PlannedRecording &plan)
{
    m_txtSender->setText(plan.stationName);
    m_dtBeginn->setDateTime(plan.start);
    m_spnDauer->setValue(plan.minutes);
    m_cboWiederholung->setCurrentIndex(int(plan.repeat));
    for (int d = 0; d < 7; ++d) {
        // Day checks are shown only for weekly plans, so a change of repeat clears them.
        m_chkTag[d]->setChecked(plan.repeat == Repeat::Weekly && ((plan.weekdays >> d) & 1u));
        // The index's signal comes only when it moves.
        m_chkTag[d]->setEnabled(plan.repeat == Repeat::Weekly);
    }
    (plan.byTitle ? m_optTitelweise : m_optEineDatei)->setChecked(true);
}

void frmAufnahmePlan::newPlan()
{
    {
        const QSignalBlocker block(m_lstPlaene);
        // With row -1 the form keeps what it held until fillForm below replaces it.
        m_lstPlaene->setCurrentRow(-1);
    }
    m_btnLoeschen->setEnabled(false);
    // Defaults apply: 60 minutes, once, a file per title; the station is the one playing when it
    // is in the list, else empty.
    PlannedRecording fresh;
    for (const StationChoice &s : std::as_const(m_stations)) {
        if (s.nr == m_currentNr) {
            fresh.stationName = s.name;
            break;
        }
    }
    fresh.start = nextQuarterHour();
    fillForm(fresh);
    // Id 0 makes the next save add a new plan instead of updating.
    m_loadedId = 0;
    m_loadedNr = 0;
}

QDateTime frmAufnahmePlan::nextQuarterHour() const
{
    const QDateTime now = m_now();
    constexpr int kQuarter = 15 * 60;
    // Example: 10:07:30 is 36450 seconds; 36450 / 900 = 40, and (40 + 1) * 900 = 36900, which is
    // 10:15. At exactly 10:15:00 the result is 10:30, always strictly later.
    const int secs = now.time().msecsSinceStartOfDay() / 1000;
    const int next = (secs / kQuarter + 1) * kQuarter;
    // From 23:45 on, the next quarter is midnight of the next day.
    if (next >= 24 * 3600)
        return QDateTime(now.date().addDays(1), QTime(0, 0));
    return QDateTime(now.date(), QTime::fromMSecsSinceStartOfDay(next * 1000));
}

const frmAufnahmePlan::StationChoice *frmAufnahmePlan::chosenStation() const
{
    const QString name = m_txtSender->text().trimmed();
    if (name.isEmpty())
        return nullptr;
    const StationChoice *found = nullptr;
    for (const StationChoice &s : m_stations) {
        // Names match case-insensitively after trimming; a name not in the list gives null, which
        // save reports.
        if (s.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Of several stations of one name, the plan's own, else the one playing.
        if (!found || s.nr == m_loadedNr || (s.nr == m_currentNr && found->nr != m_loadedNr))
            found = &s;
    }
    // The pointer points into m_stations and stays valid while that list is unchanged.
    return found;
}

PlannedRecording frmAufnahmePlan::formPlan(const StationChoice &station) const
{
    PlannedRecording plan;
    plan.id = m_loadedId;
    plan.stationNr = station.nr;
    plan.stationName = station.name;
    QDateTime start = m_dtBeginn->dateTime();
    // Seconds and milliseconds are cut, so every run starts on a full minute.
    start.setTime(QTime(start.time().hour(), start.time().minute()));
    plan.start = start;
    plan.minutes = m_spnDauer->value();
    // Combo indices equal Repeat's values.
    plan.repeat = Repeat(m_cboWiederholung->currentIndex());
    plan.weekdays = 0;
    if (plan.repeat == Repeat::Weekly) {
        for (int d = 0; d < 7; ++d) {
            if (m_chkTag[d]->isChecked())
                plan.weekdays |= quint8(1u << d);
        }
    }
    plan.byTitle = m_optTitelweise->isChecked();
    return plan;
}

bool frmAufnahmePlan::save()
{
    const StationChoice *station = chosenStation();
    PlannedRecording plan;
    if (station)
        plan = formPlan(*station);
    // An unknown station and an otherwise invalid plan get the same message.
    if (!station || !plan.isValid()) {
        MsgBox(u"Bitte einen Sender aus der Liste wählen."_s, MessageBox::kExclamation, kTitle);
        m_txtSender->setFocus();
        return false;
    }
    const QDateTime now = m_now();
    // Only single plans are refused for a past end; repeating ones may start in the past.
    if (plan.repeat == Repeat::Once && plan.start.addSecs(qint64(plan.minutes) * 60) <= now) {
        MsgBox(u"Das Ende dieser Aufnahme liegt in der Vergangenheit. Bitte einen späteren "
               "Beginn wählen."_s,
                MessageBox::kExclamation, kTitle);
        m_dtBeginn->setFocus();
        return false;
    }
    // The others as they are now: another window may have changed them meanwhile.
    std::optional<QList<PlannedRecording>> others = m_store.read();
    if (!others) {
        qCWarning(lcRecordingPlan) << "reading the plans failed:" << m_store.lastError();
        MsgBox(u"Die geplanten Aufnahmen können nicht gelesen werden."_s, MessageBox::kExclamation,
                kTitle);
        return false;
    }
    const auto stored = std::find_if(others->begin(), others->end(),
            [&](const PlannedRecording &p) { return p.id == plan.id && plan.id != 0; });
    if (stored != others->end()) {
        plan.lastRun = stored->lastRun; // a run done is never done twice
        // Taken out so the plan is not checked against its own stored version.
        others->erase(stored);
    } else {
        plan.id = 0; // removed meanwhile: what the form holds is kept as a new plan
    }
    QDateTime clash;
    if (!RecordingScheduler::fits(*others, plan, now, kCheckDays, &clash)) {
        MsgBox(u"Zu dieser Zeit laufen schon zwei geplante Aufnahmen (am %1 um %2). Mehr als "
               "zwei gleichzeitig sind nicht möglich."_s.arg(
                       clash.toString(u"dd.MM.yyyy"_s), clash.toString(u"HH:mm"_s)),
                MessageBox::kExclamation, kTitle);
        return false;
    }
    bool written = false;
    // update keeps the id; add returns the new one, and a null result counts as failure.
    if (plan.id != 0) {
        written = m_store.update(plan);
    } else if (const std::optional<qint64> id = m_store.add(plan)) {
        plan.id = *id;
        written = true;
    }
    if (!written) {
        MsgBox(u"Die geplante Aufnahme konnte nicht gespeichert werden: "_s + m_store.lastError(),
                MessageBox::kCritical, kTitle);
        return false;
    }
    // The form stays tied to the stored plan, so the next save updates it.
    m_loadedId = plan.id;
    m_loadedNr = plan.stationNr;
    reload(plan.id);
    emit plansChanged();
    return true;
}

void frmAufnahmePlan::removeMarked()
{
    const QListWidgetItem *item = m_lstPlaene->currentItem();
    if (!item)
        return;
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!m_store.remove(id)) {
        MsgBox(u"Die geplante Aufnahme konnte nicht gelöscht werden: "_s + m_store.lastError(),
                MessageBox::kCritical, kTitle);
        return;
    }
    // Deleting the plan in the form resets the form to a new plan with id 0, so reload then
    // selects nothing; otherwise the loaded plan is selected again.
    if (id == m_loadedId)
        newPlan();
    reload(m_loadedId);
    emit plansChanged();
}
