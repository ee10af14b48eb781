// SPDX-License-Identifier: MIT
// A history in the shape before buckets (one record an entry, record length
// kOldHistoryRecordLength) made into the bucket shape, as its first writer
// opens it.
#pragma once

#include "stats/history.h"

namespace oak::db {
class Engine;
}

namespace oak::stats {

// When `files` hold a history in the shape before buckets, builds the same
// entries in the bucket shape in a directory beside it ("history.tmp" and
// the process number) and renames its two files over the old ones, data
// file first; nothing otherwise. The caller holds the history's exclusive
// lock and has marked it as being written: a kill or a failure before the
// renames leaves the old history whole, one between them a new data file
// beside the old index, which the rebuild the mark calls for makes whole
// from the data file. A failure is a run-time error; the directory is gone
// after it.
void ConvertOldHistory(db::Engine& engine, const HistoryFiles& files);

}  // namespace oak::stats
