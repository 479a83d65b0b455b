#pragma once

#include "ProcessStamp.h"
#include "RecordingTags.h"

#include <QString>
#include <QStringList>
#include <optional>

// A recording that is not finished yet, as its marker tells.
struct UnfinishedRecording {
    QString path; // the recording file, in the marker's folder
    RecordingInfo info; // what its tags are to say
    ProcessStamp owner; // who writes or finishes it
};

// The durable record of a recording file that is not finished yet: a hidden file in the
// recording folder, ".Kestrune-<hash of the file's name>.unfinished", holding the file's
// name, its RecordingInfo and its owner. It is made before the recording file is created
// and goes once the file is finished or removed, so a process that dies in between (a
// kill, a crash, a power cut) leaves behind what the next start needs to finish the file.
//
// A marker is always written whole: a temporary file, synced, then renamed. Since the
// marker's name follows from the recording's, it also reserves the name: a second
// marker for the same name is refused, so two recorders never pick the same file.
//
// Any thread; claim serialises with itself within the process.
class RecordingMarker {
public:
    enum class Made { Yes, NameTaken, Failed };
    // The marker of a recording about to be created, unless one exists already.
    static Made create(const QString &recording, const RecordingInfo &info,
            const ProcessStamp &owner = ProcessStamp::self());
    static void remove(const QString &recording);
    static QString pathFor(const QString &recording);
    // The markers in the folder (paths).
    static QStringList markersIn(const QString &folder);

    enum class Read { Ok, Corrupt, Unreadable };
    static Read read(const QString &markerPath, UnfinishedRecording *out);
    // Takes a marker over for this process when its owner is gone (rewritten with this
    // process as the owner, so nobody else takes it up while it is finished here, and a
    // death of this process hands it on again). A corrupt marker is removed. Nothing when
    // the marker is not to be taken up here.
    static std::optional<UnfinishedRecording> claim(const QString &markerPath);

private:
    static Made write(const QString &recording, const RecordingInfo &info,
            const ProcessStamp &owner, bool replace);
};
