#pragma once

#include <QList>

// Next and Previous of the media controls: the index of the next usable entry after
// `current` in `direction` (+1 or -1), wrapping round at the ends. Without a current
// entry (-1 or not usable any more is fine too) Next gives the first usable entry and
// Previous the last. -1 when no entry is usable.
inline int stepThrough(const QList<bool> &usable, int current, int direction)
{
    const int n = int(usable.size());
    if (n == 0 || !usable.contains(true))
        return -1;
    int i = current;
    if (i < 0 || i >= n)
        i = direction > 0 ? -1 : n; // so that the first step lands on an end
    for (int tries = 0; tries < n + 1; ++tries) {
        i = ((i + (direction > 0 ? 1 : -1)) % n + n) % n;
        if (usable[i])
            return i;
    }
    return -1;
}
