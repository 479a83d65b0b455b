#pragma once

#include "HealthCheckRun.h"
#include "MailSender.h"
#include "VendorService.h"

#include <QString>
#include <QStringList>

// Command line and settings file of kestrune-server:
//   kestrune-server --root DIR [--listen HOST:PORT] [--config FILE]
//   kestrune-server check|report|export-changes --root DIR [--config FILE] [--seit DATE]
// The settings file (default DIR/kestrune-server.ini, read when present) holds
// [Dienst], [Grenzen], [HTTP], [SMTP] and [Pruefung] (kestrune-server.ini.example lists every key);
// the SMTP password only comes from KESTRUNE_SMTP_PASSWORD.
struct ServerConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;
    ServiceSettings service;
    HttpLimits http;
    SmtpSettings smtp;
    HealthSettings health;
    // kestrune-server check|report|export-changes: one task, then the program ends.
    enum class Command { Serve, Check, Report, ExportChanges } command = Command::Serve;
    QString since; // export-changes --seit YYYY-MM-DD
    QString configFile; // read again on SIGHUP
};

inline constexpr char kDefaultAccessCode[] = "Tolve73";

// False with a message (German) when the command line or the settings are unusable;
// *helpOnly is set for --help.
bool parseConfig(const QStringList &args, ServerConfig *config, bool *helpOnly, QString *error);

QString usageText();
