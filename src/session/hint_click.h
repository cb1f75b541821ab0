// The user clicked the hint: open its address, report it, fetch a due feed.
#ifndef VELMORA_HINT_CLICK_H
#define VELMORA_HINT_CLICK_H

#include <cstdint>

// 1 once the address was handled (opened, or refused as no web address);
// -1 with no current hint; -3 while a feed is scanned; -4 offline. In the
// host's thread, its network waits all within one fetch deadline; a scan
// that has begun runs to its end.
int32_t hint_click();

#endif  // VELMORA_HINT_CLICK_H
