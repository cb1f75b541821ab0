// The system's own wsock32 behind wrappers that fail on cue (Call::SocketCall),
// so that a whole session over real loopback sockets can meet a failing
// socket call at any point.
#ifndef VELMORA_FAULTY_WINSOCK_H
#define VELMORA_FAULTY_WINSOCK_H

// The wrapper for the named entry, with system_entry beneath it; the entry
// itself for names without a wrapper, and null for a null entry.
void *faulty_winsock_entry(const char *name, void *system_entry);

#endif  // VELMORA_FAULTY_WINSOCK_H
