#pragma once
// Technical detail of the engine (curl's and FFmpeg's words). Never proxy credentials.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)
