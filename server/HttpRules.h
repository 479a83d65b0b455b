#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The small HTTP decisions of the service, free of any server library so they can be
// tested as tables: which part of a file a Range header asks for, whether a cached
// copy is still current, and which address a request counts against.

// One range or the whole file: a list of several ranges is answered with the whole
// file (HTTP lets a server ignore Range), so a request cannot multiply the answer.
struct RangeChoice {
    enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
    qint64 first = 0; // Part: first and last byte, inclusive
    qint64 last = 0;
};
RangeChoice chooseRange(const QByteArray &rangeHeader, qint64 size);

// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray httpDate(const QDateTime &time);
std::optional<QDateTime> parseHttpDate(const QByteArray &text);

// True when the request's validators say its copy is current (answer 304):
// If-None-Match wins over If-Modified-Since when both are present.
bool isNotModified(const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince,
        const QByteArray &etag, const QDateTime &lastModified);

// If-Range: the range holds only while the validator still names this version.
bool rangeStillValid(const QByteArray &ifRange, const QByteArray &etag, const QDateTime &lastModified);

// The client a request counts against: the peer, or the last X-Forwarded-For entry when
// the peer is one of the trusted proxies (what the proxy itself appended).
QString clientAddress(
        const QString &peer, const QByteArray &forwardedFor, const QStringList &trustedProxies);
