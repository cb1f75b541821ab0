#include "platform/platform.h"

namespace {
// Plain pointer: installed only while no library thread runs.
const Platform *installed = nullptr;
}  // namespace

const Platform &platform() { return installed ? *installed : default_platform(); }

void platform_install(const Platform *table) { installed = table; }
