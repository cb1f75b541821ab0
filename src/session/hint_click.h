// The user clicked the hint: open its address, report it, fetch a due feed.
#ifndef VELMORA_HINT_CLICK_H
#define VELMORA_HINT_CLICK_H

#include <cstddef>
#include <cstdint>

// 1 once the address was handled (opened, or refused as no web address);
// -1 with no current hint; -3 while a feed is scanned; -4 offline. In the
// host's thread, its network waits all within one fetch deadline; a scan
// that has begun runs to its end.
int32_t hint_click();

// The form of a hint's url that may go to the shell, into buffer (of
// bytes), without the blanks around it: http and https addresses (in any
// letter case) as they are, a bare host (with or without a port) and path
// with "http://" in front. False for anything else (nothing, a path, a
// share, another scheme), which the shell would open as readily as a page.
bool web_address_for_shell(const char *url, char *buffer, size_t bytes);

#endif  // VELMORA_HINT_CLICK_H
