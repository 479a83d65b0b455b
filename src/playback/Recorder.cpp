#include "Recorder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <optional>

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

void Recorder::setFolder(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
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
        m_toldCannotCreate = false;
        if (!on) {
            m_recordFileOpen = false;
            m_fileIo.CloseFile();
        }
        // Said at once: an HLS stream hands no bytes on that could bring it up later.
        tell = takeNotRecordableNotice();
    }
    if (tell && m_notice)
        m_notice(Notice::NotRecordable);
}

void Recorder::streamStarting(quint64 stream)
{
    const std::lock_guard lock(m_mutex);
    m_stream = stream;
    // The file of the previous stream's title ends here; the next file starts with the
    // new stream's first title, at one of its frame headers, named by its format.
    m_fileIo.CloseFile();
    m_recordFileOpen = false;
    m_fileIo.FrameSyncFound = false;
    m_recordFileName.clear();
    m_lastTitle.clear();
    m_fileIo.setFormat(RecordFormat::Unknown);
    m_toldNotRecordable = false;
    m_toldCannotCreate = false;
}

void Recorder::onHeaderLine(const QByteArray &line, quint64 stream)
{
    if (!line.toLower().startsWith("content-type:"))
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
    if (stream != m_stream)
        return;
    m_toldCannotCreate = false;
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
        if (!m_active.load()) {
            m_recordFileOpen = false;
            m_fileIo.CloseFile();
            return;
        }
        if (m_fileIo.format() == RecordFormat::NotRecordable) {
            // No empty files: say once that this stream cannot be recorded.
            if (takeNotRecordableNotice())
                tell = Notice::NotRecordable;
        } else if (!m_recordFileName.trimmed().isEmpty()) {
            if (!m_recordFileOpen) {
                m_recordFileOpen = true;
                m_fileIo.CloseFile();
                m_recordWriteFailed = !openTitleFile();
                if (m_recordWriteFailed && !m_toldCannotCreate) {
                    m_toldCannotCreate = true; // every block tries again, but tell once
                    tell = Notice::CannotCreateFile;
                }
                // A file opened anew starts at a frame header again, also when
                // recording was switched off and on within one title.
                m_fileIo.FrameSyncFound = false;
            }
            if (!m_recordWriteFailed) {
                if (data && size > 0) {
                    if (!m_fileIo.WriteBytes(data, size) && m_fileIo.writeError()) {
                        stopAfterWriteError();
                        tell = Notice::RecordingStopped;
                    }
                } else if (!data) {
                    m_fileIo.CloseFile();
                    m_fileIo.FrameSyncFound = false;
                }
            } else {
                m_recordFileOpen = false; // the next block tries again
                m_fileIo.CloseFile();
                m_fileIo.FrameSyncFound = false;
            }
        }
    }
    if (tell && m_notice)
        m_notice(*tell);
}

bool Recorder::openTitleFile()
{
    // The name takes the extension of the format known by now. A name taken already
    // (recording switched off and on within a title, or two titles in one second)
    // gets a number; the bound only keeps a folder full of copies from spinning here.
    for (int copy = 1; copy <= 1000; ++copy) {
        m_recordFileName =
                makeFileName(m_folder, m_titleTime, m_lastTitle, m_fileIo.format(), copy);
        if (QFile::exists(m_recordFileName))
            continue;
        return m_fileIo.OpenFile(m_recordFileName);
    }
    return false;
}

void Recorder::stopAfterWriteError()
{
    const int error = m_fileIo.writeError();
    m_stopReason = error == ENOSPC || error == EFBIG || error == EDQUOT
            ? u"Auf dem Datenträger ist kein Platz mehr."_s
            : QString::fromLocal8Bit(std::strerror(error));
    const QString name = m_fileIo.fileName();
    const bool empty = m_fileIo.size() == 0;
    m_fileIo.CloseFile();
    if (empty)
        QFile::remove(name); // nothing of the title is in it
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
