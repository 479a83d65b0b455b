#include "clsFileIo.h"

bool clsFileIo::OpenFile(const QString &fileName)
{
    m_file.close();
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    m_fileName = fileName;
    return true;
}

bool clsFileIo::CloseFile()
{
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
    if (!FrameSyncFound) {
        const std::ptrdiff_t at = findFrameStart(
                reinterpret_cast<const unsigned char *>(bytes), std::size_t(size), &m_format);
        if (at < 0)
            return false;
        FrameSyncFound = true;
        bytes += at;
        size -= at;
    }
    return m_file.write(bytes, size) == size && m_file.flush();
}
