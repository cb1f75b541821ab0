// When the hint feed is fetched, and the fetch with its scan.
#ifndef VELMORA_FEED_DOWNLOAD_H
#define VELMORA_FEED_DOWNLOAD_H

#include <cstdio>

#include "core/stop_signal.h"

class TempFile;

// 1 when a download is due: a feed address is set, no run has begun in this
// load, and gethints days have passed since the last download; else 0.
int download_due();

// One download run with the url and backupurl settings, in the calling
// thread: up to attempts tries on each, then the scan of the first accepted
// answer. At most one run per load ever begins. Once stop is requested, no
// further try, report or scan begins and the fetch in progress fails; a scan
// that has begun runs to its end, so a feed is never half applied.
void download_feed(StopSignal stop);
void download_feed_from(const char *primary, const char *backup, StopSignal stop);

// What follows an accepted fetch: the date, the scan of the opened file, a
// new hint, the count notice (left out when stop is requested during that
// hint's display), the restart of the period. Closes the file.
void finish_download(TempFile &file, FILE *feed, StopSignal stop);

#endif  // VELMORA_FEED_DOWNLOAD_H
