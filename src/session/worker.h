// The library's own thread: keeps the time, rotates the hint every update
// seconds and begins the download check at the end of every period; the
// check's network part runs beside it, its scan back on this thread.
#ifndef VELMORA_WORKER_H
#define VELMORA_WORKER_H

// Creates the worker. Returns false when a worker exists already or no
// thread could be created.
bool worker_start();

// Sets the stop flag and waits until the worker has ended (at once when it
// sleeps, its check on the network cut short; after a scan that has begun).
// Returns true when no worker is left. Returns false when called on the
// worker's own thread, from inside a callback: waiting there would wait for
// itself, so the worker instead releases the hint list as it ends.
bool worker_stop_and_wait();

// For the exports that begin a cycle (init, addhint, start): after a close,
// waits until the worker has ended, so that a worker closed from its own
// callback, which releases the hint list as it ends, never releases what
// comes after. Returns false on that worker's own thread, which cannot wait
// for itself.
bool worker_wait_after_close();

#endif  // VELMORA_WORKER_H
