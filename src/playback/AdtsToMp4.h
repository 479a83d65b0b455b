#pragma once

#include <QString>

// Puts the AAC frames of an ADTS file into an MP4 file (.m4a) without decoding them:
// libavformat reads the frames, the aac_adtstoasc filter turns their headers into the
// MP4 track's AudioSpecificConfig, the ipod muxer writes the file. A frame cut off at
// the end (a title's file ends where the next title begins) is left out, so the MP4
// file decodes from start to end. False, with a technical reason, when the input holds
// no AAC or the output cannot be written; `out` may then be left half written.
bool remuxAdtsToMp4(const QString &in, const QString &out, QString *error = nullptr);
