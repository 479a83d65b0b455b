#pragma once

#include "FrameHeader.h"
#include "clsFileIo.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

// Recording of the playing stream into one file per title.
//
// Threads: setActive, setFolder and streamStarting come from the GUI thread; the
// title change and the data come from the engine's thread of the stream, in stream
// order. All state is guarded by m_mutex, so a title change reaches the writer as one
// step: every byte after the title change goes into the next title's file.
//
// Streams: the calls that carry a stream's bytes or titles name the stream they belong
// to; those of a stream other than the one last started are dropped, so nothing of a
// stream being replaced reaches the next stream's files.
class Recorder {
public:
    // What the user is told about (once per stream, or once per file).
    enum class Notice {
        NotRecordable, // this stream's format cannot be cut into title files
        CannotCreateFile, // the file for the current title cannot be created
        RecordingStopped, // a write failed (disk full ...): recording is off (stopReason)
    };

    void setFolder(const QString &folder); // RecordFolder, ends with "/"
    void setActive(bool on);
    bool RecordingActive() const { return m_active.load(); }

    // A new stream is about to be opened: the current file ends, and nothing is
    // recorded until the new stream's first title. Its format is not known yet.
    void streamStarting(quint64 stream = 0);
    // A server header line of the current stream (to learn its format). Also tells that
    // the stream cannot be recorded when recording is on already.
    void onHeaderLine(const QByteArray &line, quint64 stream = 0);
    // A new title; makes the name of the next file. Any thread.
    void newTitle(const QString &title, const QDateTime &when, quint64 stream = 0);
    // Stream bytes (size > 0), or the end of the download (data null).
    void onData(const void *data, qint64 size, quint64 stream = 0);
    // The stream's connection broke off (it may come back): the current title's file
    // stays open, ends after its last whole frame, and goes on at the next frame header.
    void streamGap(quint64 stream = 0);

    QString LastTitle() const;
    // Why recording stopped by itself, for the user (German).
    QString stopReason() const;
    RecordFormat format() const;

    // Called on the engine thread, without the recorder's lock held.
    void setNoticeHandler(std::function<void(Notice)> handler) { m_notice = std::move(handler); }

    // "Kestrune#ddMMyyHHmmss#title.ext" in the folder. The title part is shortened (at a
    // character boundary) so that the name stays within the file systems' 255 bytes.
    // copy > 1 names a further file of the same title: "... (2).ext".
    static QString makeFileName(const QString &folder, const QDateTime &when, const QString &title,
            RecordFormat format, int copy = 1);
    static constexpr qsizetype kMaxNameBytes = 255;

private:
    // With m_mutex held: true once per stream, when recording is on and the stream's
    // format cannot be recorded (the caller then tells, without the lock).
    bool takeNotRecordableNotice();
    // With m_mutex held: creates the current title's file under the first name not
    // taken; recording again within a title goes on in a new file, never over the old.
    bool openTitleFile();
    // With m_mutex held: a write failed; recording ends, an empty file goes.
    void stopAfterWriteError();

    mutable std::mutex m_mutex;
    std::atomic<bool> m_active { false };
    QString m_folder; // guarded by m_mutex
    QString m_lastTitle; // guarded by m_mutex
    QDateTime m_titleTime; // guarded by m_mutex
    QString m_recordFileName; // guarded by m_mutex
    bool m_recordFileOpen = false; // guarded by m_mutex
    bool m_recordWriteFailed = false; // guarded by m_mutex
    bool m_toldNotRecordable = false; // guarded by m_mutex
    bool m_toldCannotCreate = false; // guarded by m_mutex; once per file name
    QString m_stopReason; // guarded by m_mutex
    quint64 m_stream = 0; // guarded by m_mutex: the stream last started
    clsFileIo m_fileIo; // guarded by m_mutex
    std::function<void(Notice)> m_notice; // set before any stream starts
};

// Removes the characters a file name must not hold: " : / \ ? * | < >
QString CleanFileName(const QString &text);
