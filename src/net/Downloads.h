#pragma once

#include "HttpFetch.h"

#include <QString>

// The program's three downloads. Each runs through HttpFetch (time-outs, size limit,
// the user's proxy, TLS verified) and keeps the window painting while it runs.

// The body as text, one character per byte (Latin-1), whatever the status; empty on
// any failure. accessType 0: the proxy as configured. status, when given, receives
// the HTTP status (0 without an answer), so that callers can refuse an error page.
QString InetGetText(const QString &url, int accessType, long *status = nullptr,
        const HttpFetch::Limits &limits = {});

// The body decoded as ISO-8859-1 when the status is 200; empty otherwise.
QString HttpGetText(const QString &url, const HttpFetch::Limits &limits = {});

// Every "http://" in the address becomes "https://" (also in the caller's variable);
// with status 200 the body replaces the file. False on any failure, and then the file
// is left as it was.
bool HttpSaveToFile(QString &url, const QString &file, const HttpFetch::Limits &limits = {});

// Whether the HTTP library can speak HTTPS (it is built with TLS).
bool httpsAvailable();
