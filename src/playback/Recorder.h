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
class Recorder {
public:
    void setFolder(const QString &folder); // RecordFolder, ends with "/"
    void setActive(bool on);
    bool RecordingActive() const { return m_active.load(); }

    // A new stream is about to be opened: its format is not known yet.
    void streamStarting();
    // A server header line of the current stream (to learn its format).
    void onHeaderLine(const QByteArray &line);
    // A new title; makes the name of the next file. Any thread.
    void newTitle(const QString &title, const QDateTime &when);
    // Stream bytes (size > 0), or the end of the download (data null).
    void onData(const void *data, qint64 size);

    QString LastTitle() const;
    RecordFormat format() const;

    // Called (on the engine thread) once per stream when recording is on but the
    // stream's format cannot be cut into title files.
    void setNotRecordableHandler(std::function<void()> handler)
    {
        m_notRecordable = std::move(handler);
    }

    // "Kestrune#ddMMyyHHmmss#title.ext" in the folder.
    static QString makeFileName(const QString &folder, const QDateTime &when, const QString &title,
            RecordFormat format);

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_active { false };
    QString m_folder; // guarded by m_mutex
    QString m_lastTitle; // guarded by m_mutex
    QDateTime m_titleTime; // guarded by m_mutex
    QString m_recordFileName; // guarded by m_mutex
    bool m_recordFileOpen = false; // guarded by m_mutex
    bool m_recordWriteFailed = false; // guarded by m_mutex
    bool m_toldNotRecordable = false; // guarded by m_mutex
    clsFileIo m_fileIo; // guarded by m_mutex
    std::function<void()> m_notRecordable;
};

// Removes the characters a file name must not hold: " : / \ ? * | < >
QString CleanFileName(const QString &text);
