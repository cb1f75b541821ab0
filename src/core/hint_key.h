// Where the library keeps an application's settings and hints in the
// current user's registry, and which hint ids can name a key there.
#ifndef VELMORA_HINT_KEY_H
#define VELMORA_HINT_KEY_H

#include <cstddef>

// The key below the current user that holds connectionfix and one key per
// application.
inline constexpr char kProductKeyPath[] = "Software\\Carrowind\\Velmora";

// The longest path that the registry's single-byte calls take: they widen
// it in a buffer of MAX_PATH + 1 characters and refuse a longer one. Below
// the product key this is also shorter than the 255 of a key name.
constexpr size_t kMaxKeyPathLength = 260;

// Whether id can name a hint key of its own below the key of the named
// application: not empty (its values would land in the application key), no
// backslash (a key below a key that the start-up load never looks into),
// and short enough that the whole key path stays within kMaxKeyPathLength
// (which also keeps it within the 255 of a key name).
bool hint_id_storable(const char *application, const char *id);

#endif  // VELMORA_HINT_KEY_H
