#include "Recorder.h"

#include "RecordingMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

Q_LOGGING_CATEGORY(lcRecorder, "kestrune.recorder")

using namespace Qt::StringLiterals;

QString CleanFileName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!QStringView(u"\":/\\?*|<>").contains(c))
            out.append(c);
    }
    return out;
}

namespace {
// The longest start of the text whose UTF-8 form has at most `bytes` bytes; a
// character (also one of two UTF-16 units) is kept whole or not at all.
QString cutToUtf8Bytes(const QString &text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                : text.at(i).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}
} // namespace

QString Recorder::makeFileName(const QString &folder, const QDateTime &when, const QString &title,
        RecordFormat format, int copy)
{
    const QString head = u"Kestrune#"_s + when.toString(u"ddMMyyHHmmss"_s).trimmed() + u'#';
    const QString extension = (copy > 1 ? u" ("_s + QString::number(copy) + u')' : QString())
            + QString::fromLatin1(recordingExtension(format));
    const qsizetype room = kMaxNameBytes - head.toUtf8().size() - extension.toUtf8().size();
    return folder + head + cutToUtf8Bytes(CleanFileName(title), room) + extension;
}

Recorder::Recorder()
    : m_clock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                              .count());
    })
{
}

Recorder::~Recorder()
{
    const std::lock_guard lock(m_mutex);
    closeTitleFile();
}

void Recorder::setClock(std::function<qint64()> nowMs)
{
    const std::lock_guard lock(m_mutex);
    m_clock = std::move(nowMs);
}

void Recorder::setDropShortTitles(bool on)
{
    const std::lock_guard lock(m_mutex);
    m_dropShort = on;
}

bool Recorder::dropShortTitles() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropShort;
}

void Recorder::setSkipRecordedTitles(bool on)
{
    const std::lock_guard lock(m_mutex);
    m_skipRecorded = on;
}

bool Recorder::skipRecordedTitles() const
{
    const std::lock_guard lock(m_mutex);
    return m_skipRecorded;
}

void Recorder::setFolder(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
    m_finisher.sweep(folder);
}

bool Recorder::takeNotRecordableNotice()
{
    if (!m_active.load() || m_toldNotRecordable || m_fileIo.format() != RecordFormat::NotRecordable)
        return false;
    m_toldNotRecordable = true;
    return true;
}

void Recorder::setActive(bool on)
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        m_active.store(on);
        if (!on) {
            m_recordFileOpen = false;
            closeTitleFile();
        }
        // Said at once: an HLS stream hands no bytes on that could bring it up later.
        tell = takeNotRecordableNotice();
    }
    if (tell && m_notice)
        m_notice(Notice::NotRecordable);
}

void Recorder::streamStarting(quint64 stream, const StationInfo &station)
{
    const std::lock_guard lock(m_mutex);
    m_stream = stream;
    m_station = station;
    m_serverName.clear();
    m_serverHomepage.clear();
    // The file of the previous stream's title ends here (kept whatever its length: the
    // title did not end); the next file starts with the new stream's first title, at one
    // of its frame headers, named by its format.
    closeTitleFile();
    m_titleBuffer.clear();
    m_titleFiles.clear();
    m_titleStartMs = -1;
    m_titleSkipped = false;
    m_recordFileOpen = false;
    m_fileIo.FrameSyncFound = false;
    m_recordFileName.clear();
    m_lastTitle.clear();
    m_fileIo.setFormat(RecordFormat::Unknown);
    m_toldNotRecordable = false;
}

void Recorder::onHeaderLine(const QByteArray &line, quint64 stream)
{
    const QByteArray lower = line.toLower();
    if (lower.startsWith("icy-name:") || lower.startsWith("icy-url:")) {
        const std::lock_guard lock(m_mutex);
        if (stream != m_stream)
            return;
        const qsizetype colon = line.indexOf(':');
        const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        (lower.startsWith("icy-name:") ? m_serverName : m_serverHomepage) = value;
        return;
    }
    if (!lower.startsWith("content-type:"))
        return;
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        if (stream != m_stream)
            return;
        m_fileIo.setFormat(formatFromContentType(line.mid(13)));
        tell = takeNotRecordableNotice();
    }
    if (tell && m_notice)
        m_notice(Notice::NotRecordable);
}

void Recorder::newTitle(const QString &title, const QDateTime &when, quint64 stream)
{
    const std::lock_guard lock(m_mutex);
    if (stream == m_stream)
        beginTitle(title, when);
}

void Recorder::changeTitle(const QString &title, const QDateTime &when, quint64 stream)
{
    const std::lock_guard lock(m_mutex);
    if (stream == m_stream && title != m_lastTitle)
        beginTitle(title, when);
}

void Recorder::beginTitle(const QString &title, const QDateTime &when)
{
    endTitle();
    m_titleStartMs = now();
    m_titleBuffer.clear();
    m_titleFiles.clear();
    m_titleSkipped = false;
    m_lastTitle = title;
    m_titleTime = when;
    m_fileIo.FrameSyncFound = false;
    m_recordFileOpen = false;
    m_recordFileName = makeFileName(m_folder, when, title, m_fileIo.format());
}

void Recorder::onData(const void *data, qint64 size, quint64 stream)
{
    std::optional<Notice> tell;
    {
        const std::lock_guard lock(m_mutex);
        if (stream != m_stream)
            return;
        tell = takeData(data, size);
    }
    if (tell && m_notice)
        m_notice(*tell);
}

std::optional<Recorder::Notice> Recorder::takeData(const void *data, qint64 size)
{
    const bool recordable = m_fileIo.format() != RecordFormat::NotRecordable;
    // The title's bytes are kept whether recording is on or not.
    if (data && size > 0 && recordable && !m_recordFileName.trimmed().isEmpty())
        m_titleBuffer.append(static_cast<const char *>(data), size, now());
    if (!m_active.load()) {
        m_recordFileOpen = false;
        closeTitleFile();
        return std::nullopt;
    }
    if (!recordable) {
        // No empty files: say once that this stream cannot be recorded.
        if (takeNotRecordableNotice())
            return Notice::NotRecordable;
        return std::nullopt;
    }
    if (m_recordFileName.trimmed().isEmpty())
        return std::nullopt; // no title yet
    bool opened = false;
    if (!m_recordFileOpen) {
        m_recordFileOpen = true;
        closeTitleFile();
        if (m_skipRecorded && !m_titleSkipped && titleRecordedAlready()) {
            m_titleSkipped = true;
            qCDebug(lcRecorder) << "recorded already, not again:" << m_lastTitle;
        }
        if (m_titleSkipped)
            return std::nullopt;
        if (!openTitleFile()) {
            // A folder that cannot be written stays so: recording ends, and the user
            // learns why, instead of a recording that silently holds nothing.
            stopAfterOpenError();
            return Notice::RecordingStopped;
        }
        // A file opened anew starts at a frame header again, also when recording was
        // switched off and on within one title.
        m_fileIo.FrameSyncFound = false;
        opened = true;
    } else if (m_titleSkipped) {
        return std::nullopt;
    }
    if (opened && m_titleBuffer.bytes() > 0) {
        // The title from its beginning, this block included.
        if (!writeTitleBuffer()) {
            stopAfterWriteError();
            return Notice::RecordingStopped;
        }
    } else if (data && size > 0) {
        if (!m_fileIo.WriteBytes(data, size) && m_fileIo.writeError()) {
            stopAfterWriteError();
            return Notice::RecordingStopped;
        }
    } else if (!data) {
        closeTitleFile();
        m_fileIo.FrameSyncFound = false;
    }
    return std::nullopt;
}

bool Recorder::openTitleFile()
{
    // The name takes the extension of the format known by now. A name taken already
    // (recording switched off and on within a title, or two titles in one second)
    // gets a number; the bound only keeps a folder full of copies from spinning here.
    const RecordingInfo info = infoForFile();
    for (int copy = 1; copy <= 1000; ++copy) {
        m_recordFileName =
                makeFileName(m_folder, m_titleTime, m_lastTitle, m_fileIo.format(), copy);
        // An AAC recording becomes an .m4a file: that name must be free as well.
        if (QFile::exists(m_recordFileName)
                || QFile::exists(RecordingFinisher::finishedName(m_recordFileName)))
            continue;
        // The marker comes first, so the file is never there without it (a small file,
        // synced); it also reserves the name against the other recorders of the folder.
        // Without a marker the title is recorded all the same: a crash would only leave
        // it untagged.
        const RecordingMarker::Made marker = RecordingMarker::create(m_recordFileName, info);
        if (marker == RecordingMarker::Made::NameTaken)
            continue;
        if (!m_fileIo.OpenFile(m_recordFileName)) {
            if (marker == RecordingMarker::Made::Yes)
                RecordingMarker::remove(m_recordFileName);
            if (m_fileIo.openError() == EEXIST)
                continue; // made meanwhile by someone else
            return false;
        }
        m_titleFiles << m_recordFileName;
        m_fileInfo = info;
        return true;
    }
    return false;
}

RecordingInfo Recorder::infoForFile() const
{
    RecordingInfo info;
    info.streamTitle = m_lastTitle;
    info.station = m_station.name.trimmed().isEmpty() ? m_serverName : m_station.name.trimmed();
    info.homepage = m_station.homepage.trimmed().isEmpty() ? m_serverHomepage
                                                           : m_station.homepage.trimmed();
    info.address = addressForTags(m_station.address);
    info.recorded = m_titleTime;
    return info;
}

void Recorder::closeTitleFile()
{
    const QString name = m_fileIo.fileName();
    const bool written = m_fileIo.size() > 0;
    const RecordFormat format = m_fileIo.format();
    if (!m_fileIo.CloseFile())
        return;
    if (written)
        m_finisher.finish(name, format, m_fileInfo); // its marker goes once it is finished
    else
        RecordingMarker::remove(name); // nothing to finish
}

void Recorder::endTitle()
{
    const bool tooShort = m_dropShort && m_titleStartMs >= 0
            && now() - m_titleStartMs < kShortTitleMs && !m_titleFiles.isEmpty();
    if (!tooShort) {
        closeTitleFile();
        return;
    }
    // Jingles, news, ads: nothing of them is kept, also should the program end before
    // the finisher gets to them: the files and their markers go at once. A file handed to
    // the finisher before goes again once its finishing has run (as the .m4a file it may
    // have become, or made anew by a finishing under way).
    const QString open = m_fileIo.CloseFile() ? m_fileIo.fileName() : QString();
    for (const QString &name : std::as_const(m_titleFiles)) {
        QFile::remove(name);
        RecordingMarker::remove(name);
        if (name != open)
            m_finisher.remove(name);
    }
    m_titleFiles.clear();
}

bool Recorder::writeTitleBuffer()
{
    bool ok = true;
    m_titleBuffer.forEachRun([this, &ok](const QByteArray &bytes, bool gapBefore) {
        if (gapBefore)
            m_fileIo.EndAtLastFrame();
        if (!m_fileIo.WriteBytes(bytes.constData(), bytes.size()) && m_fileIo.writeError())
            ok = false;
        return ok;
    });
    return ok;
}

namespace {
// Artist and title as compared for "recorded already": without the characters a file
// name cannot hold, blanks made single, case ignored.
QString titleKey(const QString &title)
{
    const ArtistTitle at = splitStreamTitle(CleanFileName(title));
    return at.artist.simplified().toCaseFolded() + u'\n' + at.title.simplified().toCaseFolded();
}
} // namespace

bool Recorder::titleRecordedAlready() const
{
    // The title as the folder's recordings name it (shortened alike when long).
    const QString named =
            QFileInfo(makeFileName(QString(), m_titleTime, m_lastTitle, RecordFormat::Mp3))
                    .completeBaseName();
    const QString key = titleKey(named.section(u'#', 2, -1));
    static const QRegularExpression pattern(
            u"^Kestrune#\\d{12}#(.*?)(?: \\(\\d+\\))?\\.(?:mp3|aac|m4a)$"_s);
    // This title's own files (also as the .m4a files they become) are no repeats.
    QStringList own;
    for (const QString &file : m_titleFiles)
        own << QFileInfo(file).fileName()
            << QFileInfo(RecordingFinisher::finishedName(file)).fileName();
    const QDir dir(m_folder);
    const QStringList names = dir.entryList(
            { u"Kestrune#*.mp3"_s, u"Kestrune#*.aac"_s, u"Kestrune#*.m4a"_s }, QDir::Files);
    for (const QString &name : names) {
        if (own.contains(name))
            continue;
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        // "Title (2)" may be a second file of "Title", or a title of its own.
        const QString whole = name.section(u'#', 2, -1);
        const QString plain = whole.left(whole.lastIndexOf(u'.'));
        if (titleKey(m.captured(1)) == key || titleKey(plain) == key)
            return true;
    }
    return false;
}

namespace {
// Why a file could not be written, for the user.
QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return u"Auf dem Datenträger ist kein Platz mehr."_s;
    case ENOENT:
    case ENOTDIR: return u"Den Aufnahme-Ordner gibt es nicht."_s;
    case EACCES:
    case EPERM: return u"In den Aufnahme-Ordner darf nicht geschrieben werden."_s;
    case EROFS: return u"Der Datenträger des Aufnahme-Ordners ist schreibgeschützt."_s;
    default:
        return u"Die Datei kann nicht geschrieben werden ("_s
                + QString::fromLocal8Bit(std::strerror(error)) + u")."_s;
    }
}
} // namespace

void Recorder::stopAfterOpenError()
{
    m_stopReason = fileErrorText(m_fileIo.openError()) + u" ("_s
            + QDir::toNativeSeparators(QFileInfo(m_recordFileName).absolutePath()) + u')';
    qCWarning(lcRecorder) << "cannot create" << m_recordFileName << m_fileIo.openError();
    m_fileIo.FrameSyncFound = false;
    m_recordFileOpen = false;
    m_active.store(false);
}

void Recorder::stopAfterWriteError()
{
    m_stopReason = fileErrorText(m_fileIo.writeError());
    const QString name = m_fileIo.fileName();
    const bool empty = m_fileIo.size() == 0;
    // Not finished now: on a full disk a tag or an .m4a copy could only fail; the file
    // stays as it was written, and its marker with it, so the next start finishes it.
    m_fileIo.CloseFile();
    if (empty) {
        QFile::remove(name); // nothing of the title is in it
        RecordingMarker::remove(name);
    }
    m_fileIo.FrameSyncFound = false;
    m_recordFileOpen = false;
    m_active.store(false);
}

QString Recorder::stopReason() const
{
    const std::lock_guard lock(m_mutex);
    return m_stopReason;
}

void Recorder::streamGap(quint64 stream)
{
    const std::lock_guard lock(m_mutex);
    if (stream != m_stream)
        return;
    m_fileIo.EndAtLastFrame();
    m_titleBuffer.markGap();
}

QString Recorder::LastTitle() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastTitle;
}

RecordFormat Recorder::format() const
{
    const std::lock_guard lock(m_mutex);
    return m_fileIo.format();
}
