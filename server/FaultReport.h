#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A station reported as faulty: the whole query of /sender/fehler.html is the report
// "address§name (Nr n)§stream address", each UTF-16 unit written as UTF-8 and then
// percent-encoded (a character outside the basic plane arrives as two three-byte
// groups, one per surrogate).
struct FaultReport {
    QString text; // the decoded report as received
    QString address;
    QString station; // the name without " (Nr n)"
    std::optional<int> nr;
    QString stream;
};

// Percent-decodes and reads the bytes as UTF-8, accepting encoded surrogates;
// malformed bytes become U+FFFD.
QString decodeReportQuery(const QByteArray &query);

// Empty when the query holds no report of three fields; *reason then says why.
std::optional<FaultReport> parseFaultReport(const QByteArray &query, QString *reason);
