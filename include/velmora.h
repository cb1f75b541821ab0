/*
 * velmora.h - the host's view of the Velmora hint library.
 *
 * Velmora shows a rotating hint: two lines of text with a web address behind
 * them. The host hands over its name, options, two callbacks and its own
 * default hints; the library rotates the current hint on a timer in a thread
 * of its own and refreshes its hints from a feed on the network.
 *
 * Call order of a host
 *
 *     _velmora_init(...)        settings and callbacks (may be repeated)
 *     _velmora_addhint(&h)      once per default hint, before start
 *     _velmora_start()          loads stored state, shows the first hint,
 *                               starts the rotation thread
 *     _velmora_gethint, _velmora_counthints, _velmora_selecthint,
 *     _velmora_hintclick        any number of times while started
 *     _velmora_close()          stops the thread, releases every hint
 *
 * Make these calls from one thread of the host's, the host's thread; the
 * library's own thread is the only other that runs its code.
 *
 * _velmora_version may be called at any time. The library serves one such
 * cycle per load: after a close, a new cycle's thread ends at once. Freed
 * and loaded again, it is a fresh library once its own threads have ended;
 * a load before then gets the same, closed library. On Linux the library is
 * never unloaded, so a load after a close always gets the closed one.
 *
 * What the callbacks must tolerate
 *
 *   - The display callback is called from the host's thread (inside
 *     _velmora_start and _velmora_selecthint) and from the library's own
 *     thread (rotations, after a feed download), possibly at the same time.
 *   - The texts passed to a callback are valid for the duration of the call
 *     only; copy them to keep them.
 *   - No library lock is held while a callback runs, so a callback may call
 *     any export. _velmora_close called from a callback on the library's
 *     thread returns at once; the thread ends when the callback returns and
 *     the hints are released then (see _velmora_close).
 *
 * A feed download copies the feed text that no rule of the feed matches
 * (mostly line ends between blocks) to the process's standard output.
 *
 * Signed feeds (opt-in)
 *
 * A host that carries public keys in its own program applies only a feed
 * that its publisher signed for the host's application name with one of
 * them, and never one signed earlier than the newest it accepted; any other
 * feed fails its try (the backup address is tried next) and is reported to
 * the script with the action "unverified". The keys are the texts that
 * `velmora-publish key show` prints ("velmora-p256:..."), separated by any
 * blanks or line ends; the first two are used, so that an old key and a new
 * one can be carried while a publisher changes keys. Neither the registry nor
 * the network ever supplies a key. A host that carries none reads every feed
 * as before.
 *
 *   Windows: an RCDATA resource named VELMORA_KEYS in the host's executable,
 *            its bytes the key list, e.g. in the host's .rc file:
 *                VELMORA_KEYS RCDATA "velmora-keys.txt"
 *   Linux:   the host program exports the list, NUL-terminated, in C as
 *                const char velmora_public_keys[] = "velmora-p256:...";
 *            (in C++ with extern "C" in front), and is linked with -rdynamic
 *            (or an export list that names velmora_public_keys), so that the
 *            library finds it with dlsym in the program. A program built
 *            with -fvisibility=hidden gives the symbol default visibility.
 *
 * Texts are single-byte, zero-terminated. Every text that the library keeps
 * holds at most 999 characters; a longer one is cut.
 *
 * No export throws or shows anything: every outcome is one of the result
 * codes below.
 */
#ifndef VELMORA_H
#define VELMORA_H

#include <stdint.h>

#if defined(_WIN32)
#define VELMORA_CALL __cdecl      /* exports: the caller removes the arguments */
#define VELMORA_CALLBACK __stdcall /* callbacks: the callee removes them */
#else
#define VELMORA_CALL
#define VELMORA_CALLBACK
#endif

#if defined(_WIN32) && defined(VELMORA_BUILDING)
#define VELMORA_API __declspec(dllexport)
#elif defined(VELMORA_BUILDING)
#define VELMORA_API __attribute__((visibility("default")))
#else
#define VELMORA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the exports. */
enum {
    VELMORA_OK = 1,            /* success */
    VELMORA_REFUSED = -1,      /* a refused argument or nothing to work on */
    VELMORA_NO_RESOURCE = -2,  /* memory for a record or the thread not to be had */
    VELMORA_BUSY = -3,         /* a feed is being scanned; ask again shortly */
    VELMORA_OFFLINE = -4       /* the network is not reachable */
};

/* Size of every text buffer that the host hands to _velmora_gethint. */
#define VELMORA_TEXT_BYTES 1000

/* Size that a buffer for _velmora_version must have, terminator included. */
#define VELMORA_VERSION_BYTES 128

/* Receives line1 and line2 of the hint to show (line2 may be empty). The
 * texts are valid only during the call. Called from either thread. */
typedef void(VELMORA_CALLBACK *VelmoraDisplayCallback)(const char *line1, const char *line2);

/* Receives the number of hints, default hints included, after each feed
 * download that was fetched and scanned, in the thread that ran it. */
typedef void(VELMORA_CALLBACK *VelmoraCountCallback)(int32_t count);

/* One default hint. The library copies the texts during the call. id, line1
 * and url are required; a null line2 means an empty second line. */
typedef struct HintInput {
    const char *id;
    const char *line1;
    const char *line2;
    const char *url;
} HintInput;

/* Writes "Velmora v1.12 (25-Mar-2002) " and a one-line notice into buffer,
 * which must hold VELMORA_VERSION_BYTES. Returns the number of characters
 * written, the terminator not counted. Touches no state; any thread. */
VELMORA_API int32_t VELMORA_CALL _velmora_version(char *buffer);

/* Stores the settings and callbacks. Returns 1, or -1 having stored nothing
 * (an earlier successful call's values stay) when application_name or
 * display is null, attempts is 0, or usedefaults or random is not 0 or 1.
 * Null cgi, url, backupurl or referrer store an empty text; the three
 * addresses lose the blanks around them and get "http://" in front when
 * they do not begin with it. An empty address, or "http://" alone, means
 * none: no reports, no download, no backup. */
VELMORA_API int32_t VELMORA_CALL _velmora_init(const char *application_name, int32_t update,
                                               uint8_t gethints, const char *cgi, const char *url,
                                               const char *backupurl, uint32_t attempts,
                                               uint8_t usedefaults, uint8_t random,
                                               const char *referrer, VelmoraDisplayCallback display,
                                               VelmoraCountCallback count);

/* Appends a default hint; call it before _velmora_start. Returns 1; -1 when
 * hint, its id, line1 or url is null; -2 when no record could be allocated
 * or the list already holds 1000 hints. */
VELMORA_API int32_t VELMORA_CALL _velmora_addhint(const HintInput *hint);

/* Loads the stored hints and settings, shows the first hint through the
 * display callback (in this thread) and starts the rotation thread. Returns
 * 1; -1 without a successful _velmora_init, with no default hint, or when
 * already started; -2 when the thread cannot be created (the first hint is
 * then shown, but nothing rotates). */
VELMORA_API int32_t VELMORA_CALL _velmora_start(void);

/* Copies the current hint's line1 and line2 into the two buffers, each of
 * VELMORA_TEXT_BYTES. Returns 1; -3 while busy; -1 when no hint is current
 * yet. Only a result of 1 writes the buffers. */
VELMORA_API int32_t VELMORA_CALL _velmora_gethint(char *line1, char *line2);

/* Returns the number of hints, default hints included; -3 while busy. */
VELMORA_API int32_t VELMORA_CALL _velmora_counthints(void);

/* Moves the current hint: position -1 at random, -2 to the next in order.
 * show not 0: hands the new hint to the display callback in this thread.
 * restart not 0: the next automatic rotation comes a full period later.
 * Returns 1; -1 for another position or an empty list; -3 while busy. */
VELMORA_API int32_t VELMORA_CALL _velmora_selecthint(int32_t position, int32_t show,
                                                     int32_t restart);

/* The user clicked the hint: opens the current hint's address in the browser
 * (only http and https addresses, without the blanks around them; a bare
 * "host/path" or "host:port/path" gets "http://" in front), reports
 * the click, and runs a due feed download before returning, in this thread.
 * Returns within two minutes: the network lookups, the report and a due
 * download together (a lookup still pending then is left to finish on its
 * own), unless the feed's scan has begun, which runs to its end first. A
 * _velmora_close from a callback inside the click ends it there: no further
 * callback follows. Returns 1; -1 when no hint is current; -3 while busy;
 * -4 when the network is not reachable within that time (nothing is opened
 * or reported then). */
VELMORA_API int32_t VELMORA_CALL _velmora_hintclick(void);

/* Stops the rotation thread, waiting for it, and releases every hint. The
 * wait is a fraction of a second, a feed download in progress being cut
 * short, unless its scan has begun: the scan runs to its end, and the wait
 * is the rest of it, which grows with the hints the feed stores (measured
 * for 3000 hints: 0.7 to 1.2 s on Linux, 0.9 to 1.7 s on Windows under
 * Wine, about 0.25 to 0.6 ms a hint). A download takes feeds of up to
 * 256 MiB, whose scan is the longest wait there can be. (The thread's own
 * downloads never hold its rotations: the network test and the tries run
 * beside it, within two minutes in all, and a fetched feed is scanned at
 * its next tick.) Called from a callback on the library's thread it returns
 * at once instead, and the thread releases the hints as it ends, right
 * after that callback. Until then _velmora_init, _velmora_addhint and
 * _velmora_start wait for that end, and inside the callback they answer -1.
 * The thread keeps the library loaded until it has ended, so the host's own
 * thread may free the library as soon as such a close is made (the callback
 * itself never may). Safe to call twice. */
VELMORA_API void VELMORA_CALL _velmora_close(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_H */
