#pragma once

#include "FrameHeader.h"
#include "RecordingTags.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Finishes closed recording files on a thread of its own, so that the stream's thread
// never waits for a file to be copied: an MP3 file gets its tag, an ADTS file becomes
// an .m4a file with its tags (the ADTS file goes once the .m4a file is complete; when
// anything fails the ADTS file stays). Removals run in the same order, after the
// finishing of the same file.
//
// Threads: finish, remove and waitIdle from any thread; the jobs run on the finisher's
// thread. The destructor finishes what is queued, then ends the thread.
class RecordingFinisher {
public:
    RecordingFinisher();
    ~RecordingFinisher();
    RecordingFinisher(const RecordingFinisher &) = delete;
    RecordingFinisher &operator=(const RecordingFinisher &) = delete;

    void finish(const QString &path, RecordFormat format, const RecordingInfo &info);
    // Removes a recording, also as the .m4a file it may have become.
    void remove(const QString &path);
    // Removes what a finishing cut off (the program ended meanwhile) left in the folder:
    // its hidden ".Kestrune-*.part" files.
    void sweep(const QString &folder);
    // Returns once every job queued before has run.
    void waitIdle();

    // The name an ADTS recording has once finished: the same with ".m4a".
    static QString finishedName(const QString &path);

private:
    struct Job {
        enum class Kind { Finish, Remove, Sweep } kind = Kind::Finish;
        QString path;
        RecordFormat format = RecordFormat::Unknown;
        RecordingInfo info;
    };
    void run();
    static void finishFile(const Job &job);

    std::mutex m_mutex;
    std::condition_variable m_wake; // with m_mutex: a job came, or the end
    std::condition_variable m_idle; // with m_mutex: the queue ran empty
    std::deque<Job> m_jobs; // guarded by m_mutex
    bool m_busy = false; // guarded by m_mutex: a job is running
    bool m_stop = false; // guarded by m_mutex
    std::thread m_thread;
};
