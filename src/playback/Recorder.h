#pragma once

#include "FrameHeader.h"
#include "RecordingFinisher.h"
#include "RecordingTags.h"
#include "TitleBuffer.h"
#include "clsFileIo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// Recording of the playing stream into one file per title.
//
// Threads: setActive, setFolder and streamStarting come from the GUI thread; the
// title change and the data come from the engine's thread of the stream, in stream
// order. All state is guarded by m_mutex, so a title change reaches the writer as one
// step: every byte after the title change goes into the next title's file.
//
// The whole title: while a station plays, the current title's bytes are kept (TitleBuffer,
// bounded), so that recording switched on within a title starts its file with the title's
// beginning. A file is finished when it is closed: tagged, an AAC file made an .m4a file
// (RecordingFinisher, on its own thread).
//
// A crash or a kill costs no recording: each file has a marker beside it from before its
// creation until it is finished or removed (RecordingMarker), and setFolder has the
// finisher take up the files whose marker a process that is gone left. Writing a marker
// syncs a small file, on the stream's thread, once per file.
//
// Streams: the calls that carry a stream's bytes or titles name the stream they belong
// to; those of a stream other than the one last started are dropped, so nothing of a
// stream being replaced reaches the next stream's files.
class Recorder {
public:
    Recorder();
    // The open file is closed and finished before the recorder goes.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // What the user is told about (once per stream, or once per file).
    enum class Notice {
        NotRecordable, // this stream's format cannot be cut into title files
        // The title's file could not be created, or a write failed (disk full, folder
        // gone or not writable): recording is off, stopReason says why.
        RecordingStopped,
    };

    // What the recordings of a stream say about their station.
    struct StationInfo {
        QString name; // the list's name; empty: the server's (icy-name)
        QString homepage; // the list's home page; empty: the server's (icy-url)
        QString address; // the stream's address as played
    };

    // RecordFolder, ends with "/". What a process that is gone left there is finished
    // (RecordingFinisher::sweep).
    void setFolder(const QString &folder);
    void setActive(bool on);
    bool RecordingActive() const { return m_active.load(); }

    // A title that ends (the next title begins) less than kShortTitleMs after it began
    // leaves no file: its files are removed.
    void setDropShortTitles(bool on);
    bool dropShortTitles() const;
    // A title with the same artist and title as a recording in the folder is not
    // recorded again.
    void setSkipRecordedTitles(bool on);
    bool skipRecordedTitles() const;
    static constexpr qint64 kShortTitleMs = 60 * 1000;

    // The steady clock of title lengths and the title buffer, in ms (tests simulate it).
    void setClock(std::function<qint64()> nowMs);
    // Returns once every closed file is finished (tags written, .m4a made).
    void waitForFinishedFiles() { m_finisher.waitIdle(); }
    // For tests that end the process within a finishing; set before any stream starts.
    void setFinishStepObserver(
            std::function<void(RecordingFinisher::Step, const QString &)> observer)
    {
        m_finisher.setStepObserver(std::move(observer));
    }

    // A new stream is about to be opened: the current file ends, and nothing is
    // recorded until the new stream's first title. Its format is not known yet.
    void streamStarting(quint64 stream = 0, const StationInfo &station = {});
    // A server header line of the current stream (to learn its format). Also tells that
    // the stream cannot be recorded when recording is on already.
    void onHeaderLine(const QByteArray &line, quint64 stream = 0);
    // A new title; makes the name of the next file. Any thread.
    void newTitle(const QString &title, const QDateTime &when, quint64 stream = 0);
    // newTitle, unless it is the current title already: compared and begun in one step,
    // so a title read by hand and the same title from a sync running meanwhile begin it
    // once.
    void changeTitle(const QString &title, const QDateTime &when, quint64 stream = 0);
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
    // With m_mutex held: the title's file could not be created; recording ends.
    void stopAfterOpenError();
    // With m_mutex held: onData's work; what the user is to be told, if anything.
    std::optional<Notice> takeData(const void *data, qint64 size);
    // With m_mutex held: the open file is closed and handed on to be finished.
    void closeTitleFile();
    // With m_mutex held: the next title begins.
    void beginTitle(const QString &title, const QDateTime &when);
    // With m_mutex held: the current title has ended because the next one begins.
    void endTitle();
    // With m_mutex held: the title's bytes kept so far go into the file just opened.
    // False when a write failed.
    bool writeTitleBuffer();
    // With m_mutex held: a recording of the current title is in the folder already
    // (files of this same title, made since it began, do not count).
    bool titleRecordedAlready() const;
    RecordingInfo infoForFile() const;
    qint64 now() const { return m_clock(); }

    mutable std::mutex m_mutex;
    std::atomic<bool> m_active { false };
    QString m_folder; // guarded by m_mutex
    QString m_lastTitle; // guarded by m_mutex
    QDateTime m_titleTime; // guarded by m_mutex
    QString m_recordFileName; // guarded by m_mutex
    bool m_recordFileOpen = false; // guarded by m_mutex
    bool m_toldNotRecordable = false; // guarded by m_mutex
    QString m_stopReason; // guarded by m_mutex
    quint64 m_stream = 0; // guarded by m_mutex: the stream last started
    StationInfo m_station; // guarded by m_mutex: of m_stream
    QString m_serverName; // guarded by m_mutex: icy-name of m_stream
    QString m_serverHomepage; // guarded by m_mutex: icy-url of m_stream
    bool m_dropShort = false; // guarded by m_mutex
    bool m_skipRecorded = false; // guarded by m_mutex
    qint64 m_titleStartMs = -1; // guarded by m_mutex: when the current title began; -1 none
    bool m_titleSkipped = false; // guarded by m_mutex: recorded already, not again
    QStringList m_titleFiles; // guarded by m_mutex: the files made for the current title
    RecordingInfo m_fileInfo; // guarded by m_mutex: of the open file
    TitleBuffer m_titleBuffer; // guarded by m_mutex
    std::function<qint64()> m_clock; // set before any stream starts
    clsFileIo m_fileIo; // guarded by m_mutex
    std::function<void(Notice)> m_notice; // set before any stream starts
    RecordingFinisher m_finisher; // its jobs hold copies: no reference into the recorder
};

// Removes the characters a file name must not hold: " : / \ ? * | < >
QString CleanFileName(const QString &text);
