#include "KeyboardAccess.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
const char kKeyHintProperty[] = "kestruneKeyHint";

// As German keyboards label the keys, whatever language Qt's own texts are in.
QString germanKey(const QKeySequence &key)
{
    return key.toString(QKeySequence::PortableText)
            .replace(u"Ctrl+"_s, u"Strg+"_s)
            .replace(u"Shift+"_s, u"Umschalt+"_s);
}
} // namespace

KeyboardAccess::KeyboardAccess(
        const Controls &controls, std::function<void()> noteTitle, QObject *parent)
    : QObject(parent)
    , m_c(controls)
    , m_noteTitle(std::move(noteTitle))
{
    // Skin buttons take the focus from the keyboard only: a click leaves it where it was.
    for (QWidget *w : m_c.tabOrder) {
        if (w->focusPolicy() == Qt::NoFocus)
            w->setFocusPolicy(Qt::TabFocus);
        w->installEventFilter(this); // their tooltips name their keys
    }
    for (qsizetype i = 1; i < m_c.tabOrder.size(); ++i)
        QWidget::setTabOrder(m_c.tabOrder[i - 1], m_c.tabOrder[i]);

    // Keys of one button are that button's own shortcut: it flashes as if clicked, does
    // nothing while disabled, and screen readers learn the key from it.
    const auto buttonKey = [](QToolButton *b, const QKeySequence &key) {
        b->setShortcut(key);
        setKeyHint(b, germanKey(key));
    };
    buttonKey(m_c.btnRecord, QKeySequence(Qt::CTRL | Qt::Key_R));
    buttonKey(m_c.btnFavorit, QKeySequence(Qt::CTRL | Qt::Key_D));
    buttonKey(m_c.btnMekzettel, QKeySequence(Qt::CTRL | Qt::Key_M));
    buttonKey(m_c.MyButton7, QKeySequence(Qt::Key_F1));
    for (int k = 0; k < 6; ++k)
        buttonKey(m_c.btnMemo[k], QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + k)));
    setKeyHint(m_c.MyButton2, u"Leertaste"_s);
    setKeyHint(m_c.btnStop, u"Leertaste"_s);
    setKeyHint(m_c.txtSuche, germanKey(QKeySequence(Qt::CTRL | Qt::Key_F)));
    setKeyHint(m_c.Knob1, u"Plus/Minus oder Strg+Pfeil hoch/runter"_s);

    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        m_c.txtSuche->setFocus(Qt::ShortcutFocusReason);
        m_c.txtSuche->selectAll();
    });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { changeVolume(kVolumeStep); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { changeVolume(-kVolumeStep); });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { m_noteTitle(); });
    // Text fields keep their plus and minus: they claim typed characters before any
    // shortcut; the list's type-ahead does not.
    for (const QKeyCombination plus :
            { QKeyCombination(Qt::Key_Plus), QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus) })
        addShortcut(QKeySequence(plus), [this] { changeVolume(kVolumeStep); });
    for (const QKeyCombination minus :
            { QKeyCombination(Qt::Key_Minus), QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus) })
        addShortcut(QKeySequence(minus), [this] { changeVolume(-kVolumeStep); });
    for (Qt::Key key : { Qt::Key_MediaTogglePlayPause, Qt::Key_MediaPlay, Qt::Key_MediaPause,
                 Qt::Key_MediaStop })
        addShortcut(QKeySequence(key), [this] { togglePlay(); });

    m_c.window->installEventFilter(this);
    // Hand-over of the focus between play and stop.
    for (QToolButton *b : { m_c.MyButton2, m_c.btnStop })
        b->installEventFilter(this);
}

QString KeyboardAccess::keyHint(const QWidget *control)
{
    return control->property(kKeyHintProperty).toString();
}

void KeyboardAccess::setKeyHint(QWidget *control, const QString &hint)
{
    control->setProperty(kKeyHintProperty, hint);
}

void KeyboardAccess::addShortcut(const QKeySequence &key, std::function<void()> action)
{
    auto *shortcut = new QShortcut(key, m_c.window);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

void KeyboardAccess::togglePlay()
{
    for (QToolButton *b : { m_c.btnStop, m_c.MyButton2 }) {
        if (b->isVisible() && b->isEnabled()) {
            b->click();
            return;
        }
    }
}

void KeyboardAccess::changeVolume(int delta)
{
    if (m_c.Knob1->isEnabled())
        m_c.Knob1->setValue(m_c.Knob1->value() + delta);
}

void KeyboardAccess::openWindowMenu()
{
    QWidget *focus = m_c.window->focusWidget();
    const QPoint at = focus && focus->isVisible()
            ? focus->mapToGlobal(focus->rect().center())
            : m_c.window->mapToGlobal(m_c.window->rect().center());
    m_c.windowMenu->popup(at);
}

void KeyboardAccess::enterList()
{
    QTreeView *list = m_c.ListView1;
    const QAbstractItemModel *model = list->model();
    if (model && model->rowCount() > 0 && !list->selectionModel()->hasSelection())
        list->setCurrentIndex(model->index(0, 0));
    list->setFocus(Qt::OtherFocusReason);
}

void KeyboardAccess::handOverTransportFocus()
{
    for (QToolButton *b : { m_c.btnStop, m_c.MyButton2 }) {
        if (b->isVisible() && b->isEnabled()) {
            b->setFocus(Qt::OtherFocusReason);
            m_transportFocus = false;
            qApp->removeEventFilter(this);
            return;
        }
    }
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool transport = watched == m_c.MyButton2 || watched == m_c.btnStop;

    if (m_transportFocus && !transport && watched->isWidgetType()
            && (type == QEvent::KeyPress || type == QEvent::MouseButtonPress)) {
        // The user went on elsewhere: the focus stays where the user takes it.
        m_transportFocus = false;
        qApp->removeEventFilter(this);
    }
    if (transport) {
        auto *button = static_cast<QToolButton *>(watched);
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter
                        || key == Qt::Key_Select)
                    && !m_transportFocus) {
                m_transportFocus = true;
                qApp->installEventFilter(this);
            }
        } else if (type == QEvent::Hide && m_transportFocus && button->hasFocus()) {
            // Qt would pass the focus on to the next button in the row; the one that
            // takes this one's place gets it as soon as it is there.
            button->clearFocus();
        } else if ((type == QEvent::Show || type == QEvent::EnabledChange) && m_transportFocus) {
            handOverTransportFocus();
        }
    }

    if (watched == m_c.txtSuche && type == QEvent::KeyPress) {
        // The list follows the typing; these keys go on to the stations found.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            enterList();
            return true;
        }
    }

    if (type == QEvent::ToolTip) {
        auto *w = qobject_cast<QWidget *>(watched);
        const QString hint = w ? keyHint(w) : QString();
        if (w && !hint.isEmpty() && !w->toolTip().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                    w->toolTip() + u" ("_s + hint + u')', w);
            return true;
        }
    }

    if (watched == m_c.window && type == QEvent::KeyPress) {
        // Keys no control took on their way up to the window.
        auto *ke = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        switch (ke->key()) {
        case Qt::Key_Space:
            if (mods == Qt::NoModifier) {
                togglePlay();
                return true;
            }
            break;
        case Qt::Key_Menu: openWindowMenu(); return true;
        case Qt::Key_F10:
            if (mods == Qt::ShiftModifier) {
                openWindowMenu();
                return true;
            }
            break;
        default: break;
        }
    }
    if (watched == m_c.window && type == QEvent::ContextMenu
            && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        openWindowMenu();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
