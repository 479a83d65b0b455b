#include "Recorder.h"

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

QString Recorder::makeFileName(
        const QString &folder, const QDateTime &when, const QString &title, RecordFormat format)
{
    return folder + u"Kestrune#"_s + when.toString(u"ddMMyyHHmmss"_s).trimmed() + u'#'
            + CleanFileName(title) + QString::fromLatin1(recordingExtension(format));
}

void Recorder::setFolder(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
}

void Recorder::setActive(bool on)
{
    const std::lock_guard lock(m_mutex);
    m_active.store(on);
    if (!on) {
        m_recordFileOpen = false;
        m_fileIo.CloseFile();
    }
}

void Recorder::streamStarting()
{
    const std::lock_guard lock(m_mutex);
    m_fileIo.setFormat(RecordFormat::Unknown);
    m_toldNotRecordable = false;
}

void Recorder::onHeaderLine(const QByteArray &line)
{
    if (!line.toLower().startsWith("content-type:"))
        return;
    const std::lock_guard lock(m_mutex);
    m_fileIo.setFormat(formatFromContentType(line.mid(13)));
}

void Recorder::newTitle(const QString &title, const QDateTime &when)
{
    const std::lock_guard lock(m_mutex);
    m_lastTitle = title;
    m_titleTime = when;
    m_fileIo.FrameSyncFound = false;
    m_recordFileOpen = false;
    m_recordFileName = makeFileName(m_folder, when, title, m_fileIo.format());
}

void Recorder::onData(const void *data, qint64 size)
{
    std::function<void()> tell;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_active.load()) {
            m_recordFileOpen = false;
            m_fileIo.CloseFile();
            return;
        }
        if (m_fileIo.format() == RecordFormat::NotRecordable) {
            // No empty files: say once that this stream cannot be recorded.
            if (!m_toldNotRecordable) {
                m_toldNotRecordable = true;
                tell = m_notRecordable;
            }
        } else if (!m_recordFileName.trimmed().isEmpty()) {
            if (!m_recordFileOpen) {
                m_recordFileOpen = true;
                m_fileIo.CloseFile();
                // The name takes the extension of the format known by now.
                m_recordFileName =
                        makeFileName(m_folder, m_titleTime, m_lastTitle, m_fileIo.format());
                m_recordWriteFailed = !m_fileIo.OpenFile(m_recordFileName);
                // A file opened anew starts at a frame header again, also when
                // recording was switched off and on within one title.
                m_fileIo.FrameSyncFound = false;
            }
            if (!m_recordWriteFailed) {
                if (data && size > 0) {
                    m_fileIo.WriteBytes(data, size);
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
    if (tell)
        tell();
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
