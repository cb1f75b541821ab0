// When the hint feed is fetched, and the fetch with its scan.
#ifndef VELMORA_FEED_DOWNLOAD_H
#define VELMORA_FEED_DOWNLOAD_H

#include <cstdio>

#include "core/hint_date.h"
#include "core/settings.h"
#include "core/stop_signal.h"
#include "net/http_client.h"

// What the network part of a download may take in all, its lookups and
// reports and the whole run of tries: one fetch's deadline, so that a silent
// server tried 65535 times, or a failing resolver, holds neither a click nor
// the worker's check for longer.
constexpr uint32_t kDownloadBoundMilliseconds = kHttpLimits.deadline_milliseconds;

class TempFile;

// 1 when a download is due: a feed address is set, no run has begun in this
// load, and gethints days have passed since the last download; else 0.
int download_due();

// The same rule on the settings, the last download date and whether a run has
// begun as given, for programs that play hosts without library state.
int download_due_for(const Options &options, const HintDate &last_download_date, bool run_begun);

// One download run with the url and backupurl settings, in the calling
// thread: up to attempts tries on each, then the scan of the first accepted
// answer. At most one run per load ever begins. Once stop is requested, no
// further try, report or scan begins and the fetch in progress fails; a scan
// that has begun runs to its end, so a feed is never half applied. The
// callers bound a run by the limit in stop (kDownloadBoundMilliseconds).
void download_feed(StopSignal stop);

// The tries of that run alone, into file: the first accepted answer (it has
// been reported and, when the host carries keys, verified), opened for the
// scan, or null. Claims the run.
FILE *fetch_feed(TempFile &file, StopSignal stop);

// What follows an accepted fetch: the date, the scan of the opened file, a
// new hint, the count notice (left out when stop is requested during that
// hint's display), the restart of the period. Closes the file.
void finish_download(TempFile &file, FILE *feed, StopSignal stop);

#endif  // VELMORA_FEED_DOWNLOAD_H
