/*
 * Gives the whole application its dark look in three layers: the Fusion style, a palette that
 * colours everything drawn from palette roles, and a style sheet for borders, hover and focus
 * states and for rules that pick out single widgets by object name or by the aktiv property. The
 * sheet's selectors match only while the other files keep those object names; renaming a widget
 * there drops its rule here without any error.
 */
#include "Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

using namespace Qt::StringLiterals;

void applyTheme(QApplication &app)
{
    // Fusion paints its controls from the palette set below, so the colours look the same whatever
    // the desktop's own style is.
    app.setStyle(QStyleFactory::create(u"Fusion"_s));
    QPalette pal;
    const QColor panel(0x40, 0x40, 0x40), text(0xE0, 0xE0, 0xE0), base(0x26, 0x26, 0x26);
    // setColor without a colour group sets the role in every group, so the Disabled lines further
    // down must come after these to take effect.
    pal.setColor(QPalette::Window, panel);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, QColor(0x2e, 0x2e, 0x2e));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, panel);
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::Highlight, QColor(0x1f, 0x5f, 0x1f));
    pal.setColor(QPalette::HighlightedText, QColor(0x00, 0xFF, 0x00));
    pal.setColor(QPalette::ToolTipBase, base);
    pal.setColor(QPalette::ToolTipText, text);
    // Only these three roles get a grey for disabled widgets; every other role keeps its normal
    // colour when a widget is disabled.
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    app.setPalette(pal);
    app.setStyleSheet(uR"(
QComboBox, QLineEdit {
    background: #262626; color: #E0E0E0; border: 1px solid #5a5a5a; border-radius: 3px;
    padding: 1px 4px; selection-background-color: #1f5f1f;
}
QComboBox[aktiv="true"], QComboBox QLineEdit[aktiv="true"], QLineEdit[aktiv="true"] { color: #00FF00; }
QComboBox:disabled, QLineEdit:disabled { background: #333333; color: #8c8c8c; border: 1px solid #444444; }
QComboBox QAbstractItemView { background: #262626; color: #E0E0E0; selection-background-color: #1f5f1f; selection-color: #00FF00; }
QTreeView#ListView1 { background: #1c1c1c; color: #E0E0E0; border: none; }
QTreeView#ListView1::item:selected { background: #1f4f1f; color: #00FF00; }
QFrame#fraToolTip { background: #2a2a2a; border: 1px solid #00FF00; border-radius: 4px; }
QFrame#fraToolTip QLabel { color: #E0E0E0; }
QLabel#lblSendername { color: #00FF00; font-weight: bold; }
QToolButton { background: transparent; border: none; border-radius: 4px; color: #E0E0E0; }
QToolButton:hover { background: rgba(255, 255, 255, 30); }
QToolButton:pressed, QToolButton:checked { background: rgba(0, 255, 0, 40); }
QToolButton:disabled { color: #707070; }
QPushButton#btnRunter { background: #303030; border: none; }
QPushButton#btnRunter:hover { background: #3c3c3c; }
QWidget#frmStatus { background: #2a2a2a; border: 1px solid #00FF00; }
QLabel#lblStatus { color: #E0E0E0; font-size: 13px; }
QToolButton:focus { border: 2px solid #00FF00; }
QComboBox:focus, QLineEdit:focus { border: 1px solid #00FF00; }
QTreeView#ListView1:focus { border: 2px solid #00FF00; }
QToolButton#MyButton8, QToolButton#MyButton7, QToolButton#MyButton6, QToolButton#Command4,
QToolButton#Command2 { border-radius: 9px; }
QPushButton#btnRunter:focus { border: 1px solid #00FF00; }
QMenu { background: #2a2a2a; color: #E0E0E0; border: 1px solid #5a5a5a; }
QMenu::item:selected { background: #1f5f1f; color: #00FF00; }
)"_s);
}
