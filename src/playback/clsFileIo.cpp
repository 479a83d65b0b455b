#include "clsFileIo.h"

#include <cerrno>

bool clsFileIo::OpenFile(const QString &fileName)
{
    m_file.close();
    m_size = 0;
    m_writeError = 0;
    m_framesKnown = false;
    m_tail.clear();
    m_unsynced.clear();
    m_file.setFileName(fileName);
    // NewOnly: a recording already there is never emptied, whatever the caller named.
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_openError = errno ? errno : EIO;
        return false;
    }
    m_openError = 0;
    m_fileName = fileName;
    return true;
}

bool clsFileIo::CloseFile()
{
    m_unsynced.clear();
    if (m_fileName.isEmpty() || !m_file.isOpen())
        return false;
    m_file.close();
    return true;
}

bool clsFileIo::WriteBytes(const void *data, qint64 size)
{
    if (m_fileName.isEmpty() || !m_file.isOpen() || size <= 0)
        return false;
    const char *bytes = static_cast<const char *>(data);
    QByteArray synced;
    if (!FrameSyncFound) {
        // A header counts once the next one confirms it; until then the bytes from the
        // first candidate on wait here for the blocks that follow.
        m_unsynced.append(bytes, size);
        std::size_t keepFrom = 0;
        const std::ptrdiff_t at =
                findFrameStart(reinterpret_cast<const unsigned char *>(m_unsynced.constData()),
                        std::size_t(m_unsynced.size()), &m_format, &keepFrom);
        if (at < 0) {
            m_unsynced.remove(0, qsizetype(keepFrom));
            return false;
        }
        synced = m_unsynced.mid(at);
        m_unsynced.clear();
        bytes = synced.constData();
        size = synced.size();
        FrameSyncFound = true;
        m_framesKnown = true;
        m_frameStart = m_nextFrame = m_size;
        m_tail.clear();
    }
    errno = 0;
    const bool written = m_file.write(bytes, size) == size && m_file.flush();
    if (!written)
        m_writeError = errno ? errno : EIO;
    if (written) {
        followFrames(bytes, size);
    } else {
        m_size = m_file.size();
        m_framesKnown = false; // a block went missing: nothing is cut at a gap
    }
    return written;
}

void clsFileIo::followFrames(const char *bytes, qint64 size)
{
    const qint64 start = m_size;
    m_size += size;
    while (m_framesKnown && m_nextFrame < m_size) {
        // The header's bytes: its start may lie in the previous block (in m_tail).
        unsigned char head[kMaxFrameHeaderBytes];
        std::size_t have = 0;
        for (qint64 at = m_nextFrame; at < m_size && have < kMaxFrameHeaderBytes; ++at) {
            const qint64 inTail = at - (start - m_tail.size());
            if (at >= start)
                head[have++] = static_cast<unsigned char>(bytes[at - start]);
            else if (inTail >= 0)
                head[have++] = static_cast<unsigned char>(m_tail.at(inTail));
            else
                break;
        }
        const int length = frameLength(head, have, m_format);
        if (length < 0)
            break; // the rest of the header comes with the next block
        if (length == 0) {
            m_framesKnown = false; // out of step with the frames: nothing is cut at a gap
            break;
        }
        m_frameStart = m_nextFrame;
        m_nextFrame += length;
    }
    const qint64 keep = qint64(kMaxFrameHeaderBytes) - 1;
    if (size >= keep)
        m_tail = QByteArray(bytes + size - keep, keep);
    else
        m_tail = QByteArray(m_tail + QByteArray(bytes, size)).right(keep);
}

void clsFileIo::EndAtLastFrame()
{
    if (m_file.isOpen() && FrameSyncFound && m_framesKnown) {
        // A frame is whole when the next one's header is due within the file.
        const qint64 end = m_nextFrame <= m_size ? m_nextFrame : m_frameStart;
        if (end < m_size && m_file.resize(end) && m_file.seek(end))
            m_size = end;
    }
    FrameSyncFound = false;
    m_unsynced.clear(); // bytes before the gap do not go on after it
}
