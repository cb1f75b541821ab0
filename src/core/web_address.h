// Which of a hint's urls the click hands to the shell, and in which form.
#ifndef VELMORA_WEB_ADDRESS_H
#define VELMORA_WEB_ADDRESS_H

#include <cstddef>

// The form of a hint's url that may go to the shell, into buffer (of
// bytes), without the blanks around it: http and https addresses (in any
// letter case) as they are, a bare host (with or without a port) and path
// with "http://" in front. False for anything else (nothing, a path, a
// share, another scheme), which the shell would open as readily as a page.
bool web_address_for_shell(const char *url, char *buffer, size_t bytes);

#endif  // VELMORA_WEB_ADDRESS_H
