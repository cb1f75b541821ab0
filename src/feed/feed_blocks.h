// The feed scanner inside an options block or a hint block: keywords with
// their values, and the block's end marker.
#ifndef VELMORA_FEED_BLOCKS_H
#define VELMORA_FEED_BLOCKS_H

#include <cstddef>

#include "feed/feed_input.h"
#include "feed/feed_patterns.h"
#include "feed/scan_bytes_common.h"

namespace feed_scanner {

// What match_wide reads at most from its t on: the letters (16), then up to
// 8 blanks and an 8-byte word.
constexpr size_t kWideReach = 32;
constexpr size_t kWindowReach = kWindow + kWideReach;

// A block with the value lines inside it: the common path never goes back
// to the state dispatch. One copy per block, so that its pairs and words
// are constants in the window tests. False when the scan ends. Made for
// State::OptionsBlock and State::HintBlock.
template <State block>
bool scan_block(Scanner &s);

}  // namespace feed_scanner

#endif  // VELMORA_FEED_BLOCKS_H
