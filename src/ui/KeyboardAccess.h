#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>

class QAbstractSlider;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeView;
class QWidget;

// The main window without a mouse: the Tab order over its controls, the keys that work
// anywhere in it, the focus hand-over between play and stop, and the window menu on the
// context-menu key. Each key is also shown in its control's tooltip (and read to screen
// readers as part of the description). GUI thread.
//
// Keys: Space (where no field takes it) or the media keys play and stop; Ctrl+R
// records; Ctrl+F jumps to the search field; Alt+1 .. Alt+6 play the presets; Ctrl+D
// favourite; plus/minus and Ctrl+Up/Down change "Vol. Gesamt"; Ctrl+M opens the
// notepad; Ctrl+N notes the running title; F1 help; Shift+F10 or the context-menu key
// opens the window menu (the list opens its own).
class KeyboardAccess : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QWidget *window = nullptr;
        QToolButton *MyButton2 = nullptr; // play
        QToolButton *btnStop = nullptr; // stands on the play button while playing
        QToolButton *btnRecord = nullptr;
        QToolButton *btnFavorit = nullptr;
        QToolButton *btnMekzettel = nullptr;
        QToolButton *MyButton7 = nullptr; // help
        std::array<QToolButton *, 6> btnMemo {};
        QLineEdit *txtSuche = nullptr;
        QTreeView *ListView1 = nullptr; // Return or Down in the search field go there
        QAbstractSlider *Knob1 = nullptr;
        QMenu *windowMenu = nullptr;
        // Every control that takes the focus, in the order in which it stands on the
        // skin: top to bottom, left to right.
        QList<QWidget *> tabOrder;
    };
    static constexpr int kVolumeStep = 5;

    KeyboardAccess(
            const Controls &controls, std::function<void()> noteTitle, QObject *parent = nullptr);

    // The key a control answers to as shown to the user ("Strg+R"); empty for none.
    static QString keyHint(const QWidget *control);
    // Plays, or stops what plays: what the visible transport button does.
    void togglePlay();
    void changeVolume(int delta);
    void openWindowMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addShortcut(const QKeySequence &key, std::function<void()> action);
    static void setKeyHint(QWidget *control, const QString &hint);
    void handOverTransportFocus();
    // From the search field to the stations found, the first one marked if none was.
    void enterList();

    Controls m_c;
    std::function<void()> m_noteTitle;
    // Set when play or stop was pressed from the keyboard: the focus follows to the
    // button that takes its place once that can take it.
    bool m_transportFocus = false;
};
