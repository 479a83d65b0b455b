#pragma once
// How a music library reads a recording: ffprobe's tags and ffmpeg's decoding to the end.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace test {

// ffprobe's view of a file: the container's tags (keys in lower case), or an empty
// object when it cannot read the file.
inline QJsonObject probeTags(const QString &path)
{
    using namespace Qt::StringLiterals;
    QProcess p;
    p.start(u"ffprobe"_s,
            { u"-v"_s, u"error"_s, u"-show_entries"_s, u"format_tags"_s, u"-of"_s, u"json"_s,
                    path });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QJsonObject tags =
            QJsonDocument::fromJson(p.readAllStandardOutput())[u"format"_s][u"tags"_s].toObject();
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return lower;
}

// What ffmpeg says while decoding the whole file; empty when it decodes without an error.
inline QString decodeErrors(const QString &path)
{
    using namespace Qt::StringLiterals;
    QProcess p;
    p.start(u"ffmpeg"_s,
            { u"-nostdin"_s, u"-v"_s, u"error"_s, u"-xerror"_s, u"-i"_s, path, u"-f"_s, u"null"_s,
                    u"-"_s });
    if (!p.waitForFinished(60000))
        return u"ffmpeg did not finish"_s;
    const QString errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return p.exitCode() == 0 ? errors : u"exit %1: %2"_s.arg(p.exitCode()).arg(errors);
}

} // namespace test
