/*
 * Checks that the translator returned by installQtGermanTexts makes Qt's built-in texts German. It
 * covers standard message-box and button-box buttons, and a label inside Qt's own file dialog. The
 * test owns the returned translator and removes it from the application before deleting it.
 */
#include "QtGermanTexts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

QString withoutMnemonic(QString text)
{
    // Qt marks the shortcut letter with an ampersand, so "&Ja" compares as "Ja". Every ampersand
    // in the text is dropped.
    return text.remove(u'&');
}

// Qt's own buttons and the file chooser speak German once the translation is installed,
// whatever language the test's environment is set to.
TEST(QtGermanTexts, QtsOwnButtonsAndFileChooserAreGerman)
{
    QTranslator *translator = installQtGermanTexts(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_de missing from Qt's translations folder";

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Yes)->text()), QStringLiteral("Ja"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("Nein"));

    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(withoutMnemonic(buttons.button(QDialogButtonBox::Open)->text()),
            QStringLiteral("Öffnen"));
    EXPECT_EQ(withoutMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()),
            QStringLiteral("Abbrechen"));

    QFileDialog chooser;
    // Selects Qt's widget-based dialog. The child label looked up by object name below belongs to
    // that dialog.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const auto *lookIn = chooser.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(withoutMnemonic(lookIn->text()), QStringLiteral("Suchen in:"));

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
