#pragma once

#include "DesktopServices.h"
#include "FixtureDb.h"
#include "MessageBox.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A started main window over a small catalogue, with message boxes and the browser
// answered by the test.
class MainWindowFixture : public ::testing::Test {
protected:
    static QList<FixtureStation> stations()
    {
        const QVariant null;
        return {
            { 1, QStringLiteral("Äther FM"), QStringLiteral("http://a/1"),
                    QStringLiteral("Rock,Pop"), QStringLiteral("128"), QStringLiteral("GER"),
                    QStringLiteral("München"), QStringLiteral("Das Beste"), true, 5, 3,
                    QStringLiteral("2026.01.02 10:00:00"), true },
            { 2, QStringLiteral("apfel radio"), QStringLiteral("http://a/2"),
                    QStringLiteral("Jazz"), QStringLiteral("096"), QStringLiteral("AUT"),
                    QStringLiteral("Wien"), null, true, 9, 5, QStringLiteral("2025.12.31 23:59:59"),
                    false },
            { 3, QStringLiteral("Zebra"), QStringLiteral("http://a/3"), QStringLiteral("Punk Rock"),
                    QStringLiteral("192"), QStringLiteral("SUI"), QString(), null, true, 1, 1,
                    QStringLiteral(""), true },
            { 4, QStringLiteral("Öl 1"), QStringLiteral("http://a/4"), QStringLiteral("News"),
                    QStringLiteral("160"), QStringLiteral("?"), QString(),
                    QStringLiteral("Nachrichten rund um die Uhr"), true, 0, 0, null, false },
            { 5, QStringLiteral("Ohne URL"), null, QStringLiteral("Rock"), QStringLiteral("320"),
                    QStringLiteral("GER"), QString(), null, true, 0, 0, null, true },
            { 7, QStringLiteral("Ärger \"Radio\" §1"), QStringLiteral("http://a/7?x=1&y=§"),
                    QStringLiteral("Schlager"), QString(), QStringLiteral("GER"), QString(), null,
                    true, 2, 4, QStringLiteral("2026.01.02 09:00:00"), false },
            { 8001, QStringLiteral("Mein Sender"), QStringLiteral("http://own/1"),
                    QStringLiteral("Pop"), QStringLiteral("064"), QStringLiteral("GER"), QString(),
                    null, false, 0, 2, null, false },
            { 8002, null, null, QString(), QString(), QString(), QString(), null, false },
        };
    }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        QDir(root.path()).mkpath(QStringLiteral("docs"));
        env.programFolder = root.filePath(QStringLiteral("bin"));
        env.documentsFolder = root.filePath(QStringLiteral("docs"));
        env.systemFolder = QStringLiteral("/usr/lib");
        env.serverBaseUrl = QStringLiteral("https://kestrune.example");
        env.audioDevice = 0; // no sound needed here
        ASSERT_TRUE(
                writeFixtureDb(root.filePath(QStringLiteral("bin/listdefault.ksl")), stations()));
        QFile::copy(
                QStringLiteral(KESTRUNE_ICON_PNG), root.filePath(QStringLiteral("bin/icon.png")));
        store = std::make_unique<QSettings>(
                root.filePath(QStringLiteral("settings.conf")), QSettings::IniFormat);
        store->setValue(QStringLiteral("Allgemein/AktNr"), QStringLiteral("1"));
        settings = std::make_unique<UserSettings>(*store);
        MessageBox::setHandler([this](const MessageBox::Request &r) {
            messages << r;
            return answers.isEmpty() ? MessageBox::kOk : answers.takeFirst();
        });
        DesktopServices::setHandler([this](const QUrl &url) {
            opened << url;
            return browserWorks;
        });
        window = std::make_unique<frmZarAridu>(*settings);
        ASSERT_TRUE(window->Form_Load(env));
    }

    void TearDown() override
    {
        window.reset();
        MessageBox::setHandler({});
        DesktopServices::setHandler({});
    }

    QString dbPath() const { return root.filePath(QStringLiteral("docs/Kestrune/list.ksl")); }

    // The station numbers the list shows, top to bottom.
    QList<int> listed() const
    {
        QList<int> nrs;
        const StationListModel *m = window->stationList()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            nrs << m->station(i).nr;
        return nrs;
    }

    // Changes the list file behind the program's back, as another program would.
    void editDb(const QString &sql)
    {
        {
            QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(dbPath());
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(QSqlQuery(db).exec(sql));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    }

    // The user engages a control (its entry event) and picks an entry.
    static void choose(QComboBox *box, const QString &text)
    {
        QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(box->lineEdit(), &focus);
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        if (box->currentText() != text) // the same entry again: its text still changes
            box->setEditText(text);
    }

    QTemporaryDir root;
    StartupEnvironment env;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<UserSettings> settings;
    std::unique_ptr<frmZarAridu> window;
    QList<MessageBox::Request> messages;
    QList<int> answers;
    QList<QUrl> opened;
    bool browserWorks = true;
};
