#pragma once

#include "FrameHeader.h"

#include <QFile>
#include <QString>

// Writes a recording file: created for each title (an existing file is never opened,
// so never emptied), written block by block, each block flushed at once. Writing starts at
// the first valid frame header whose next frame's header follows it, so the file is a
// valid audio file from its first byte.
// From there on the frames are followed, so that a gap in the stream (a connection
// that broke off and came back) can end the file after its last whole frame and go on
// at the next frame header: the file stays playable across the gap.
// Used from the download thread only (after its creation).
class clsFileIo {
public:
    // Creates the file; false when it exists already or cannot be created.
    bool OpenFile(const QString &fileName);
    bool CloseFile();
    // Writes the block, or from its first frame header on while none was found yet.
    // False when nothing could be written (no file, no header yet, write failed).
    bool WriteBytes(const void *data, qint64 size);
    // The system's error number of the last write that failed (0: none since opening).
    int writeError() const { return m_writeError; }
    // The system's error number of the last OpenFile that failed (0: it succeeded).
    int openError() const { return m_openError; }
    // Bytes in the open file.
    qint64 size() const { return m_size; }
    const QString &fileName() const { return m_fileName; }
    // The stream has a gap: a frame cut off by it is taken out of the file again, and
    // the next block is written from its first frame header on. The file stays open.
    void EndAtLastFrame();

    // The format whose frame headers are looked for; Unknown decides from the data.
    void setFormat(RecordFormat format) { m_format = format; }
    RecordFormat format() const { return m_format; }
    bool FrameSyncFound = false;

private:
    void followFrames(const char *bytes, qint64 size);

    QFile m_file;
    QString m_fileName;
    RecordFormat m_format = RecordFormat::Unknown;
    qint64 m_size = 0; // bytes in the file
    int m_writeError = 0;
    int m_openError = 0;
    bool m_framesKnown = false; // the frames have been followed from the first header on
    qint64 m_frameStart = 0; // where the last frame header seen begins
    qint64 m_nextFrame = 0; // where the next frame header is due
    QByteArray m_tail; // the last bytes written: a header may straddle two blocks
    QByteArray m_unsynced; // not written yet: from a header that waits for the next one
};
