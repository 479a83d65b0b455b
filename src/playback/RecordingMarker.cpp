/*
 * Keeps one small JSON marker per unfinished recording, in a hidden file beside it. write renders
 * the marker, syncs it in a temporary file in the same folder, then renames it into place; the
 * name it takes is pathFor of the recording. create keeps an existing marker and reports
 * NameTaken, while claim overwrites it. read accepts a marker only when its stored file name is a
 * recording name that hashes back to the marker's own name and its owner's numbers parse. claim
 * reads under a process-wide mutex and takes only markers whose owner state is Gone, rewriting
 * them with this process as owner.
 */
#include "RecordingMarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cstdio>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcRecordingMarker, "kestrune.recording.marker")

namespace {
// Only names of recordings: a marker never leads to any other file of the folder.
bool isRecordingName(const QString &name)
{
    // The name must start with the fixed prefix, contain no slash and end in .mp3 or .aac, so a
    // name taken from a marker file stays inside the marker's folder.
    static const QRegularExpression pattern(u"^Kestrune#[^/]*\\.(?:mp3|aac)$"_s);
    return pattern.match(name).hasMatch();
}

QByteArray render(const QString &fileName, const RecordingInfo &info, const ProcessStamp &owner)
{
    // pid and started go in as decimal text; read parses them back and calls the marker Corrupt
    // when either does not parse.
    const QJsonObject o {
        { u"file"_s, fileName },
        { u"streamTitle"_s, info.streamTitle },
        { u"station"_s, info.station },
        { u"homepage"_s, info.homepage },
        { u"address"_s, info.address },
        { u"recorded"_s, tagDate(info.recorded) },
        { u"machine"_s, QString::fromLatin1(owner.machine) },
        { u"boot"_s, QString::fromLatin1(owner.boot) },
        { u"pid"_s, QString::number(owner.pid) },
        { u"started"_s, QString::number(owner.started) },
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
} // namespace

QString RecordingMarker::pathFor(const QString &recording)
{
    const QFileInfo file(recording);
    // Only the file name is hashed, not the folder: one name in one folder always maps to one
    // marker path, which is what lets create refuse a second recorder of that name.
    const QByteArray hash =
            QCryptographicHash::hash(file.fileName().toUtf8(), QCryptographicHash::Sha1).toHex();
    // Example: for ".../x/a.mp3" the marker is ".../x/.<prefix>-" plus the first 16 hex digits of
    // the SHA-1 of "a.mp3" plus ".unfinished".
    return file.path() + u"/.Kestrune-"_s + QString::fromLatin1(hash.left(16)) + u".unfinished"_s;
}

QStringList RecordingMarker::markersIn(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    // QDir::Hidden is needed because marker names start with a dot; sorting by name gives a fixed
    // order, which is the order of the hashes, not of the recordings.
    for (const QString &name :
            dir.entryList({ u".Kestrune-*.unfinished"_s }, QDir::Files | QDir::Hidden, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

RecordingMarker::Made RecordingMarker::create(
        const QString &recording, const RecordingInfo &info, const ProcessStamp &owner)
{
    return write(recording, info, owner, false);
}

RecordingMarker::Made RecordingMarker::write(const QString &recording, const RecordingInfo &info,
        const ProcessStamp &owner, bool replace)
{
    const QString marker = pathFor(recording);
    // The temporary file is made in the recording's folder, so the rename below stays within that
    // folder.
    QTemporaryFile temp(partFileTemplate(QFileInfo(recording).path()));
    if (!temp.open()) {
        qCWarning(lcRecordingMarker) << "no marker" << marker << temp.errorString();
        return Made::Failed;
    }
    const QByteArray bytes = render(QFileInfo(recording).fileName(), info, owner);
    // Synced before the rename: after a power cut the marker is there whole or not at all.
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        qCWarning(lcRecordingMarker) << "no marker" << marker << temp.errorString();
        return Made::Failed; // the temporary file goes with `temp`
    }
    temp.close();
    bool renamed = false;
    // replace uses ::rename, which puts the new marker over an existing one in one step; otherwise
    // QFile::rename is used, which does not overwrite, and NameTaken is returned only when the
    // target exists after that failed rename.
    if (replace) {
        renamed = ::rename(QFile::encodeName(temp.fileName()).constData(),
                          QFile::encodeName(marker).constData())
                == 0;
    } else {
        renamed = QFile::rename(temp.fileName(), marker); // never over another marker
        if (!renamed && QFileInfo::exists(marker))
            return Made::NameTaken;
    }
    if (!renamed) {
        qCWarning(lcRecordingMarker) << "no marker" << marker;
        return Made::Failed;
    }
    // Only set after a successful rename: on every earlier return the destructor of temp deletes
    // the temporary file.
    temp.setAutoRemove(false); // it is the marker now
    return Made::Yes;
}

void RecordingMarker::remove(const QString &recording)
{
    QFile::remove(pathFor(recording));
}

RecordingMarker::Read RecordingMarker::read(const QString &markerPath, UnfinishedRecording *out)
{
    QFile file(markerPath);
    if (!file.open(QIODevice::ReadOnly))
        return Read::Unreadable;
    // At most 64 KiB are read; a longer file is cut there and then fails to parse, which counts as
    // Corrupt.
    const QByteArray bytes = file.read(64 * 1024);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Read::Corrupt;
    const QJsonObject o = doc.object();
    const QString name = o.value(u"file"_s).toString();
    // The recording's path comes from the marker's own folder plus the stored name. The check
    // below refuses a marker whose stored name does not hash to the marker's own file name, for
    // example one that was copied under another marker name.
    const QString recording = QFileInfo(markerPath).path() + u'/' + name;
    // The name must be one of a recording, and the one this marker was made for.
    if (!isRecordingName(name)
            || QFileInfo(pathFor(recording)).fileName() != QFileInfo(markerPath).fileName())
        return Read::Corrupt;
    bool pidOk = false;
    bool startedOk = false;
    UnfinishedRecording r;
    r.path = recording;
    r.info.streamTitle = o.value(u"streamTitle"_s).toString();
    r.info.station = o.value(u"station"_s).toString();
    r.info.homepage = o.value(u"homepage"_s).toString();
    r.info.address = o.value(u"address"_s).toString();
    // A date that does not parse in this format leaves recorded invalid; the marker is still
    // accepted.
    r.info.recorded =
            QDateTime::fromString(o.value(u"recorded"_s).toString(), u"yyyy-MM-ddTHH:mm:ss"_s);
    r.owner.machine = o.value(u"machine"_s).toString().toLatin1();
    r.owner.boot = o.value(u"boot"_s).toString().toLatin1();
    r.owner.pid = o.value(u"pid"_s).toString().toLongLong(&pidOk);
    r.owner.started = o.value(u"started"_s).toString().toULongLong(&startedOk);
    if (!pidOk || !startedOk)
        return Read::Corrupt;
    *out = r;
    return Read::Ok;
}

std::optional<UnfinishedRecording> RecordingMarker::claim(const QString &markerPath)
{
    // Several recorders of this process may sweep one folder at once: a marker is read
    // and taken over in one step, so only one of them takes it up.
    static std::mutex claiming;
    // A static mutex, shared by every call in this process: read, owner check and rewrite happen
    // as one step for each caller.
    const std::lock_guard lock(claiming);
    UnfinishedRecording r;
    // Unreadable leaves the file where it is for a later sweep; only a marker that was read and
    // found Corrupt is deleted.
    switch (read(markerPath, &r)) {
    case Read::Unreadable: return std::nullopt;
    case Read::Corrupt:
        qCWarning(lcRecordingMarker) << "corrupt marker removed" << markerPath;
        QFile::remove(markerPath);
        return std::nullopt;
    case Read::Ok: break;
    }
    // Any owner state other than Gone leaves the marker to that owner.
    if (r.owner.state() != ProcessStamp::State::Gone)
        return std::nullopt;
    // When the rewrite fails nothing is claimed; the marker still names the gone owner, so a later
    // sweep can try again.
    if (write(r.path, r.info, ProcessStamp::self(), true) != Made::Yes)
        return std::nullopt;
    r.owner = ProcessStamp::self();
    return r;
}
