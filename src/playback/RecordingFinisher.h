#pragma once

#include "FrameHeader.h"
#include "RecordingMarker.h"
#include "RecordingTags.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Finishes closed recording files on a thread of its own, so that the stream's thread
// never waits for a file to be copied: an MP3 file gets its tag, an ADTS file becomes
// an .m4a file with its tags (the ADTS file goes once the .m4a file is complete; when
// anything fails the ADTS file stays). Removals run in the same order, after the
// finishing of the same file. A file's marker (RecordingMarker) goes once its finishing
// or removal has run.
//
// Every step leaves the folder in a state a later start can finish from: the finished
// file is made under a hidden ".part" name, synced, and takes its name by a rename; an
// MP3 file that starts with a tag is tagged already; an .m4a file with the recording's
// tags beside its ADTS file is complete.
//
// Threads: finish, remove, sweep and waitIdle from any thread; the jobs run on the
// finisher's thread. The destructor finishes what is queued (a sweep ends early: what
// it leaves is taken up at the next start), then ends the thread.
class RecordingFinisher {
public:
    RecordingFinisher();
    ~RecordingFinisher();
    RecordingFinisher(const RecordingFinisher &) = delete;
    RecordingFinisher &operator=(const RecordingFinisher &) = delete;

    void finish(const QString &path, RecordFormat format, const RecordingInfo &info);
    // Removes a recording, also as the .m4a file it may have become.
    void remove(const QString &path);
    // What processes that are gone (killed, crashed, power cut) left in the folder: their
    // hidden ".part" files go, and the recordings their markers name are finished as they
    // would have been (an ADTS or MP3 file first cut back to its last whole frame). Files
    // of processes still running, this one's included, are not touched.
    void sweep(const QString &folder);
    // Returns once every job queued before has run.
    void waitIdle();

    // The name an ADTS recording has once finished: the same with ".m4a".
    static QString finishedName(const QString &path);

    // The steps of one finishing, in order.
    enum class Step {
        Started,
        PartReady, // the finished file is complete under its hidden name
        Renamed, // ... and has taken its name
        Finished, // the ADTS file is gone as well; the marker still is there
    };
    // For tests that end the process at a step: called on the finisher's thread with the
    // recording's path. Set before the first job.
    void setStepObserver(std::function<void(Step, const QString &)> observer)
    {
        m_observer = std::move(observer);
    }

private:
    struct Job {
        enum class Kind { Finish, Remove, Sweep } kind = Kind::Finish;
        QString path;
        RecordFormat format = RecordFormat::Unknown;
        RecordingInfo info;
    };
    void push(Job job);
    void run();
    void finishFile(const QString &path, RecordFormat format, const RecordingInfo &info);
    void recover(const QString &folder);
    void recoverFile(const UnfinishedRecording &file);
    bool stopping();
    void step(Step s, const QString &path) const
    {
        if (m_observer)
            m_observer(s, path);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake; // with m_mutex: a job came, or the end
    std::condition_variable m_idle; // with m_mutex: the queue ran empty
    std::deque<Job> m_jobs; // guarded by m_mutex
    bool m_busy = false; // guarded by m_mutex: a job is running
    bool m_stop = false; // guarded by m_mutex
    std::function<void(Step, const QString &)> m_observer; // set before the first job
    std::thread m_thread;
};
