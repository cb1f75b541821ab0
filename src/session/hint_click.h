// The user clicked the hint: open its address, report it, fetch a due feed.
#ifndef VELMORA_HINT_CLICK_H
#define VELMORA_HINT_CLICK_H

#include <cstdint>

// 1 once the address was handled (opened, or refused as no web address);
// -1 with no current hint; -3 while a feed is scanned; -4 offline. In the
// host's thread, its network waits all within one fetch deadline; a scan
// that has begun runs to its end.
int32_t hint_click();

// Ends a click in progress as soon as it may: no further wait, try or
// callback of it begins. Close calls it, so that nothing of a click reaches
// the host after the close (from its own display callback, say) returned.
void hint_click_stop();

#endif  // VELMORA_HINT_CLICK_H
