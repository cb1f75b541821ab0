// The names of the system's own table entries that live in files beside its
// platform file. Each system defines them under its prefix (posix_..., win32_...);
// the system_*.h headers declare them once for every system.
#ifndef VELMORA_SYSTEM_ENTRY_H
#define VELMORA_SYSTEM_ENTRY_H

#if defined(_WIN32)
#define SYSTEM_ENTRY(name) win32_##name
#else
#define SYSTEM_ENTRY(name) posix_##name
#endif

#endif  // VELMORA_SYSTEM_ENTRY_H
