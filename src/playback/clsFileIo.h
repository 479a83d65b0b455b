#pragma once

#include "FrameHeader.h"

#include <QFile>
#include <QString>

// Writes a recording file: opened anew for each title (an existing file of that name
// is replaced), written block by block, each block flushed at once. Writing starts at
// the first valid frame header, so the file is a valid audio file from its first byte.
// Used from the download thread only (after its creation).
class clsFileIo {
public:
    bool OpenFile(const QString &fileName);
    bool CloseFile();
    // Writes the block, or from its first frame header on while none was found yet.
    // False when nothing could be written (no file, no header yet, write failed).
    bool WriteBytes(const void *data, qint64 size);

    // The format whose frame headers are looked for; Unknown decides from the data.
    void setFormat(RecordFormat format) { m_format = format; }
    RecordFormat format() const { return m_format; }
    bool FrameSyncFound = false;

private:
    QFile m_file;
    QString m_fileName;
    RecordFormat m_format = RecordFormat::Unknown;
};
