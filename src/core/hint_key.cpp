#include "core/hint_key.h"

#include <cstring>

#include "core/text_field.h"

bool hint_id_storable(const char *application, const char *id) {
    const size_t length = strnlen(id, kMaxKeyPathLength + 1);
    if (length == 0 || memchr(id, '\\', length)) return false;
    // Asked for every hint of a feed: the length alone, not the path.
    const size_t application_length = strnlen(application, kTextFieldBytes);
    const size_t application_path_length = sizeof kProductKeyPath - 1 + 1 + application_length;
    return application_path_length + 1 + length <= kMaxKeyPathLength;
}
