// The start-up of a thread for the thread entries, written once for every
// system over its own heap and thread calls.
#ifndef VELMORA_THREAD_START_H
#define VELMORA_THREAD_START_H

#include <stddef.h>

#include "platform/platform.h"

// What a new thread is to run. It waits on the system's heap until the
// thread has taken it, so that the starter may return at once.
struct ThreadStart {
    ThreadRoutine routine;
    void *argument;
    void *library;  // Windows: the reference that keeps this code loaded
};

// System supplies allocate(bytes) and release(record) of its heap, and
// launch(thread, start, stack_bytes), which starts a thread on start and
// fills in *thread; false when no thread was started. Null when none was.
// (Thread is the system's PlatformThread, which only its own file defines.)
template <typename System, typename Thread = PlatformThread>
Thread *start_thread(ThreadRoutine routine, void *argument, void *library, size_t stack_bytes) {
    Thread *thread = static_cast<Thread *>(System::allocate(sizeof(Thread)));
    ThreadStart *start = static_cast<ThreadStart *>(System::allocate(sizeof(ThreadStart)));
    if (thread && start) {
        *start = {routine, argument, library};
        if (System::launch(thread, start, stack_bytes)) return thread;
    }
    if (start) System::release(start);
    if (thread) System::release(thread);
    return nullptr;
}

// The new thread's first step: what it is to run, its record released.
template <typename System>
ThreadStart take_start(void *raw) {
    const ThreadStart start = *static_cast<ThreadStart *>(raw);
    System::release(raw);
    return start;
}

// thread_start_detached over the system's thread_start and thread_release,
// with the system's default stack size.
template <PlatformThread *(*start)(ThreadRoutine, void *, size_t), void (*release)(PlatformThread *)>
bool start_detached(ThreadRoutine routine, void *argument) {
    PlatformThread *thread = start(routine, argument, 0);
    if (!thread) return false;
    release(thread);
    return true;
}

#endif  // VELMORA_THREAD_START_H
