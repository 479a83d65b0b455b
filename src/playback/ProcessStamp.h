#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Which process wrote a hidden file beside the recordings, so that a later start can tell
// a process that is gone (killed, crashed, or the machine lost power) from one that still
// works on the file: another recorder of this same process, or another process on this
// machine. A process id alone is not enough: the ids come round again, also after a
// reboot; with the boot and the process's start time they do not.
struct ProcessStamp {
    QByteArray machine; // QSysInfo::machineUniqueId
    QByteArray boot; // QSysInfo::bootUniqueId
    qint64 pid = 0;
    quint64 started = 0; // clock ticks after boot (/proc/<pid>/stat); 0 when unknown

    enum class State {
        ThisProcess,
        Running, // another process on this machine
        Gone,
        OtherMachine, // its processes cannot be seen from here: left alone
    };
    State state() const;

    // This process; read once.
    static const ProcessStamp &self();
    // A process of this machine that runs now; nothing when there is none of that id.
    static std::optional<ProcessStamp> ofProcess(qint64 pid);

    // "<pid>.<started>": names the hidden temporary files a process writes. Such a tag
    // is judged as a process of this machine and boot.
    QString tag() const;
    static std::optional<ProcessStamp> fromTag(QStringView tag);

    bool operator==(const ProcessStamp &) const = default;
};

// The template of this process's hidden temporary files in the folder (ends with "/" or
// not): ".Kestrune-<tag>-XXXXXX.part". They become a recording, a tag's copy or a marker
// by a rename, or go.
QString partFileTemplate(const QString &folder);
// A hidden temporary file of ours (by its name) whose writer is gone: it is left from a
// finishing or a marker that was cut off and goes. One of an older version, whose name
// carries no writer (".Kestrune-XXXXXX.part"), counts as left behind as well.
bool partFileLeftBehind(QStringView fileName);
