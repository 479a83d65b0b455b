#pragma once

#include "ServerProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A root made from the build's ready root, so the outbox of a test starts empty.
bool copyShippedRoot(const QString &to);
QByteArray fileBytes(const QString &path);
// Rows of the outbox's tables, each as its columns joined by " | ".
QStringList outboxRows(const QString &root, const QString &sql);
bool execOutbox(const QString &root, const QStringList &statements);
// Polls the outbox until the query gives the rows; a bounded wait, not a timing check.
bool waitForRows(const QString &root, const QString &sql, const QStringList &expected);
QByteArray decodeQuotedPrintable(const QByteArray &body);

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(copyShippedRoot(m_root.path()));
    }
    QString root() const { return m_root.path(); }
    QString rootFile(const char *name) const;
    void writeIni(const QByteArray &text) const;
    // Asks for a notepad to the address (answer 202), then confirms it with the link
    // that the outbox holds for the confirmation mail. True when confirmed.
    bool confirmAddress(ServerProcess &server, const QByteArray &address,
            const QByteArray &accessCode = "Tolve73");
    // The confirmation link's path and query ("/bestaetigen?t=...").
    QByteArray lastConfirmationLink() const;

    QTemporaryDir m_root;
};
