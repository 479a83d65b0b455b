/*
 * Drives the station list view, its four selectors (filter, genre, country, sort) and the search
 * field. The event filter records in m_active which control the user engaged, on focus or mouse
 * press, and each change handler acts only when its own control is active and no handler is
 * running, so text changes made by the code itself never start a query. A handler resets the other
 * controls, runs a StationDatabase query through shown(), fills the model, colours its control and
 * writes the count. shown() keeps the last query in m_shown so RefreshList can repeat it, and
 * clicks and keys on the list become signals carrying the station number.
 */
#include "StationListController.h"

#include "StationListModel.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
// Width the name column leaves for the scroll bar: 330 twips at 15 twips per pixel.
constexpr int kNameColumnMargin = 22;
// Name of the dynamic property that the style sheet reads to colour a control as chosen.
const char kHighlightProperty[] = "aktiv";

// Restores a flag when a handler ends, however it ends.
struct Reentry {
    explicit Reentry(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Reentry() { m_flag = false; }
    bool &m_flag;
};
} // namespace

StationListController::StationListController(const Controls &controls, StationDatabase &db,
        std::function<qint16()> currentNr, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_db(db)
    , m_currentNr(std::move(currentNr))
    , m_model(new StationListModel(this))
{
    // A single-row, read-only, headerless list; the event filter sits on the viewport for mouse
    // releases and on the view itself for keys.
    QTreeView *list = m_c.ListView1;
    list->setModel(m_model);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderHidden(true);
    list->setAllColumnsShowFocus(true);
    m_viewport = list->viewport();
    m_viewport->installEventFilter(this);
    list->installEventFilter(this);
    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowDoubleClicked(m_model->station(index.row()).nr);
    });

    // The initializer list needs one element type; all four are combo boxes and are cast back
    // below.
    for (QWidget *w : { static_cast<QWidget *>(m_c.cboFiltern),
                 static_cast<QWidget *>(m_c.cboGenre), static_cast<QWidget *>(m_c.cboLand),
                 static_cast<QWidget *>(m_c.cboSortieren) }) {
        auto *box = static_cast<QComboBox *>(w);
        box->installEventFilter(this);
        // An editable combo box passes mouse and focus events to its line edit, so the line edit
        // is filtered as well.
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(this);
    }
    m_c.txtSuche->installEventFilter(this);
    m_c.txtSuche->setMaxLength(100);

    // editTextChanged fires for the code's own setEditText calls too, which is why each handler
    // checks m_active and m_inHandler.
    connect(m_c.cboFiltern, &QComboBox::editTextChanged, this,
            &StationListController::cboFiltern_Change);
    connect(m_c.cboGenre, &QComboBox::editTextChanged, this,
            &StationListController::cboGenre_Change);
    connect(m_c.cboLand, &QComboBox::editTextChanged, this, &StationListController::cboLand_Change);
    connect(m_c.cboSortieren, &QComboBox::editTextChanged, this,
            &StationListController::cboSortieren_Change);
}

bool StationListController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Compared with the pointer kept at the start: events also arrive while the list
    // is being destroyed.
    if (watched == m_viewport && type == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // The press has already selected the row, so a release over any valid index reports the
        // selected row; returning false lets the view handle the release as usual.
        const int row =
                m_c.ListView1->indexAt(me->position().toPoint()).isValid() ? selectedRow() : -1;
        if (row >= 0) {
            const qint16 nr = m_model->station(row).nr;
            if (me->button() == Qt::LeftButton)
                emit rowClicked(nr);
            else if (me->button() == Qt::RightButton)
                emit rowRightClicked(nr, me->globalPosition().toPoint());
        }
        return false;
    }
    // The list's own key handling runs only when listKeyEvent returns false.
    if (watched == m_c.ListView1 && type == QEvent::KeyPress)
        return listKeyEvent(static_cast<QKeyEvent *>(event));
    // The entry event: the user engages a control, before any change of its text.
    if (type == QEvent::FocusIn || type == QEvent::MouseButtonPress) {
        QObject *owner = watched;
        // The line edit of a combo box counts as its combo box; the search field is a QLineEdit
        // itself and counts as itself.
        if (auto *edit = qobject_cast<QLineEdit *>(watched); edit && edit != m_c.txtSuche)
            owner = edit->parent();
        if (owner == m_c.cboFiltern)
            m_active = u"filtern"_s;
        else if (owner == m_c.cboGenre)
            m_active = u"genre"_s;
        else if (owner == m_c.cboLand)
            m_active = u"land"_s;
        else if (owner == m_c.cboSortieren)
            m_active = u"sortieren"_s;
        else if (owner == m_c.txtSuche)
            m_active = u"suche"_s;
    }
    // A selector is a pick list: a click anywhere on it opens its entries. Its text part
    // opens them on the release: opened on the press, the release that follows would
    // close them again at once.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
            || type == QEvent::MouseButtonRelease) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        // Every mouse press, double click and release on a selector's text part is consumed, so
        // the line edit never places a cursor or selects text; only a left release inside it opens
        // the entries.
        auto *box = edit && edit != m_c.txtSuche ? qobject_cast<QComboBox *>(edit->parent()) : nullptr;
        if (box) {
            if (type == QEvent::MouseButtonRelease
                    && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                    && edit->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                box->showPopup();
            return true;
        }
    }
    if (watched == m_c.txtSuche) {
        // KeyDown neutralises the selectors before the character arrives, and KeyUp searches with
        // the updated text.
        if (type == QEvent::KeyPress)
            txtSuche_KeyDown();
        else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            txtSuche_KeyUp(); // the text already holds the key's character
    }
    return QObject::eventFilter(watched, event);
}

bool StationListController::isHighlighted(const QWidget *control)
{
    return control->property(kHighlightProperty).toBool();
}

void StationListController::setHighlighted(QWidget *control, bool on)
{
    // The isValid check makes the very first call set the property even when it is false, so the
    // style sheet can match both states.
    if (control->property(kHighlightProperty).toBool() == on
            && control->property(kHighlightProperty).isValid())
        return;
    control->setProperty(kHighlightProperty, on);
    // The style sheet colours the text by this property; repolish to apply it.
    control->style()->unpolish(control);
    control->style()->polish(control);
    // The line edit of an editable combo box is styled on its own, so it gets the property and a
    // repolish as well.
    if (auto *box = qobject_cast<QComboBox *>(control); box && box->lineEdit()) {
        box->lineEdit()->setProperty(kHighlightProperty, on);
        box->style()->unpolish(box->lineEdit());
        box->style()->polish(box->lineEdit());
    }
}

void StationListController::setNeutral(QComboBox *box, const QString &text)
{
    // Where the neutral text is an entry ("Land"), select it, so its picture shows too.
    if (const int i = box->findText(text); i >= 0)
        box->setCurrentIndex(i);
    // This emits editTextChanged; inside a handler m_inHandler blocks it, elsewhere the m_active
    // check does.
    box->setEditText(text);
    setHighlighted(box, false);
}

void StationListController::resetOthers(QWidget *except)
{
    if (except != m_c.txtSuche) {
        m_c.txtSuche->clear();
        setHighlighted(m_c.txtSuche, false);
    }
    if (except != m_c.cboLand)
        setNeutral(m_c.cboLand, u"Land"_s);
    if (except != m_c.cboGenre)
        setNeutral(m_c.cboGenre, u"Genre"_s);
    if (except != m_c.cboFiltern)
        setNeutral(m_c.cboFiltern, u"Filtern"_s);
    if (except != m_c.cboSortieren)
        setNeutral(m_c.cboSortieren, u"Sortieren"_s);
}

void StationListController::fill(const StationDatabase::ListResult &result)
{
    // A failed query shows an empty list instead of stale rows.
    m_model->setRows(result.ok ? result.rows : QList<StationListRow>());
}

void StationListController::writeCount()
{
    // For example 312 rows give "312 Sender".
    m_c.txtCount->setText(QString::number(m_model->rowCount()) + u" Sender"_s);
}

bool StationListController::listKeyEvent(QKeyEvent *event)
{
    const int row = selectedRow();
    // The keypad flag is dropped so that Enter on the numeric keypad counts as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Moving the mark with the arrows chooses nothing, as before: only a click does.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (mods != Qt::NoModifier)
            return false;
        // Auto-repeat is consumed without a signal, so holding the key activates the station only
        // once.
        if (row >= 0 && !event->isAutoRepeat())
            emit rowActivated(m_model->station(row).nr);
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The Menu key or Shift+F10 opens the row menu at the centre of the name cell, or at the
        // viewport centre when the cell has no valid rectangle; the key is consumed even when no
        // row is selected.
        if (event->key() == Qt::Key_F10 && mods != Qt::ShiftModifier)
            return false;
        if (row >= 0) {
            QTreeView *list = m_c.ListView1;
            const QRect cell = list->visualRect(m_model->index(row, StationListModel::SenderName));
            const QPoint at = cell.isValid() ? cell.center() : list->viewport()->rect().center();
            emit rowRightClicked(m_model->station(row).nr, list->viewport()->mapToGlobal(at));
        }
        return true;
    default:
        return false;
    }
}

int StationListController::selectedRow() const
{
    const QModelIndexList rows = m_c.ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void StationListController::deselectAll()
{
    m_c.ListView1->selectionModel()->clearSelection();
    // Also drops the current index so no row keeps the keyboard focus mark; NoUpdate leaves the
    // cleared selection untouched.
    m_c.ListView1->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

StationDatabase::ListResult StationListController::shown(std::function<StationDatabase::ListResult()> query)
{
    // The query is stored with its captured values before it runs, so RefreshList repeats the
    // latest choice exactly.
    m_shown = std::move(query);
    return m_shown();
}

bool StationListController::FillStationList()
{
    const StationDatabase::ListResult result = shown([this] { return m_db.fullList(); });
    showList(result);
    // resultRows counts the statement's rows, empty slots included, so this is true once the
    // statement succeeded and returned any row.
    return result.ok && result.resultRows > 0;
}

void StationListController::RefreshList()
{
    // Before any choice has been made, m_shown is empty and the full list is shown; the current
    // station is selected in every case.
    showList(m_shown ? m_shown() : m_db.fullList());
    SelectCurrentStation();
}

void StationListController::showList(const StationDatabase::ListResult &result)
{
    fill(result);
    m_c.ListView1->setColumnWidth(
            StationListModel::SenderName, qMax(0, m_c.ListView1->width() - kNameColumnMargin));
    writeCount();
}

void StationListController::SelectCurrentStation()
{
    // rowOfNr gives a negative row when the current station is not in the shown list, and then
    // nothing stays selected.
    const int row = m_model->rowOfNr(m_currentNr());
    if (row < 0) {
        deselectAll();
        return;
    }
    const QModelIndex index = m_model->index(row, StationListModel::SenderName);
    m_c.ListView1->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_c.ListView1->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void StationListController::showChoice(
        QWidget *control, bool green, const StationDatabase::ListResult &result, bool selectCurrent)
{
    fill(result);
    setHighlighted(control, green);
    writeCount();
    if (selectCurrent)
        SelectCurrentStation();
    else
        deselectAll();
    // Focus leaves the selector, so engaging it again raises a fresh FocusIn that marks it active.
    if (m_c.Knob1)
        m_c.Knob1->setFocus();
}

QString StationListController::choiceText(QComboBox *box, const QString &neutral)
{
    QString text = box->currentText();
    if (text == u"Alle") { // "Alle" shows everything under the selector's neutral text
        text = neutral;
        // Writing the neutral text back emits editTextChanged again, which the running handler's
        // guard ignores.
        box->setEditText(text);
    }
    return text;
}

void StationListController::cboFiltern_Change()
{
    if (m_inHandler || m_active != u"filtern")
        return;
    Reentry guard(m_inHandler);
    resetOthers(m_c.cboFiltern);
    const QString text = choiceText(m_c.cboFiltern, u"Filtern"_s);
    // Unlike the other selectors, the neutral filter shows the whole list with nothing selected.
    if (text == u"Filtern") {
        // The whole list, with nothing selected (the other way round from the genre).
        showChoice(m_c.cboFiltern, false, shown([this] { return m_db.fullList(); }), false);
        return;
    }
    using F = StationDatabase::Filter;
    static const QList<std::pair<QString, F>> filters = { { u"Favoriten"_s, F::Favoriten },
        { u"Bitrate > 127"_s, F::Bitrate127 }, { u"Bitrate > 159"_s, F::Bitrate159 },
        { u"Bitrate > 191"_s, F::Bitrate191 }, { u"Eigene Sender"_s, F::EigeneSender } };
    const auto it = std::find_if(
            filters.begin(), filters.end(), [&](const auto &f) { return f.first == text; });
    // An unknown text stores a query that returns a failed result, so the list stays empty on
    // refresh too, while the control is still coloured as chosen.
    if (it == filters.end()) { // an unknown text lists nothing
        showChoice(m_c.cboFiltern, true, shown([] { return StationDatabase::ListResult(); }), true);
        return;
    }
    const StationDatabase::Filter filter = it->second;
    showChoice(m_c.cboFiltern, true, shown([this, filter] { return m_db.filterList(filter); }), true);
}

void StationListController::cboGenre_Change()
{
    if (m_inHandler || m_active != u"genre")
        return;
    Reentry guard(m_inHandler);
    resetOthers(m_c.cboGenre);
    const QString text = choiceText(m_c.cboGenre, u"Genre"_s);
    // The neutral genre shows the full list with the current station selected; a chosen genre
    // shows its matches with nothing selected.
    const bool neutral = text == u"Genre";
    showChoice(m_c.cboGenre, !neutral,
            shown([this, text, neutral] { return neutral ? m_db.fullList() : m_db.genreList(text); }),
            neutral);
}

void StationListController::cboLand_Change()
{
    if (m_inHandler || m_active != u"land")
        return;
    Reentry guard(m_inHandler);
    resetOthers(m_c.cboLand);
    // currentText is used directly here, so "Alle" is passed on as a country text.
    const QString text = m_c.cboLand->currentText(); // "Land" is an entry itself
    const bool neutral = text == u"Land";
    showChoice(m_c.cboLand, !neutral,
            shown([this, text, neutral] { return neutral ? m_db.fullList() : m_db.countryList(text); }),
            neutral);
}

void StationListController::cboSortieren_Change()
{
    if (m_inHandler || m_active != u"sortieren")
        return;
    Reentry guard(m_inHandler);
    resetOthers(m_c.cboSortieren);
    const QString text = m_c.cboSortieren->currentText();
    using S = StationDatabase::SortField;
    static const QList<std::pair<QString, S>> fields = { { u"Bewertung"_s, S::Bewertung },
        { u"Abspielhäufigkeit"_s, S::Counter }, { u"Abspieldatum"_s, S::Zuletzt },
        { u"Sendername"_s, S::Sendername } };
    const auto it = std::find_if(
            fields.begin(), fields.end(), [&](const auto &f) { return f.first == text; });
    // The other controls have already been reset at this point, while the list and m_shown stay as
    // they were.
    if (it == fields.end()) {
        // "Sortieren" itself (or anything else) only resets the other controls.
        setHighlighted(m_c.cboSortieren, false);
        return;
    }
    const S field = it->second;
    // The current station stays selected only when the list is sorted by name.
    showChoice(m_c.cboSortieren, true, shown([this, field] { return m_db.sortedList(field); }),
            field == S::Sendername);
}

void StationListController::txtSuche_KeyDown()
{
    // This runs for every key press in the search field; the guard keeps the change handlers out
    // while the four selectors are set back to neutral.
    Reentry guard(m_inHandler);
    setNeutral(m_c.cboLand, u"Land"_s);
    setNeutral(m_c.cboFiltern, u"Filtern"_s);
    setNeutral(m_c.cboGenre, u"Genre"_s);
    setNeutral(m_c.cboSortieren, u"Sortieren"_s);
}

void StationListController::txtSuche_KeyUp()
{
    if (m_active != u"suche")
        return;
    const QString text = m_c.txtSuche->text();
    // Two or more characters search, so "ab" lists matches with nothing selected; one character or
    // an empty field shows the full list with the current station selected.
    if (text.size() > 1) {
        fill(shown([this, text] { return m_db.searchList(text); }));
        setHighlighted(m_c.txtSuche, true);
        deselectAll();
    } else {
        fill(shown([this] { return m_db.fullList(); }));
        SelectCurrentStation();
        setHighlighted(m_c.txtSuche, false);
    }
    writeCount();
}
