#pragma once

#include "HealthStore.h"

#include <QString>

// The changes the check made, as lines the developers apply to data/stations.tsv and
// data/station-numbers.tsv (data/README.md, "Changes from the station check"):
//
//   art<TAB>nr<TAB>alt<TAB>neu<TAB>name<TAB>zeit
//
// art is "gestrichen", "umgezogen" or "bitrate"; zeit is UTC, ISO 8601. A header line
// starting with "#" names the columns. TABs and line breaks inside a value become blanks.
QString exportChanges(const QList<ListChange> &changes);
