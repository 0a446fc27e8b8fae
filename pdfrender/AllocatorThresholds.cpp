#include "AllocatorThresholds.h"

#include <malloc.h>

namespace {

constexpr int kMmapThreshold = 16 * 1024 * 1024;
constexpr int kTrimThreshold = 64 * 1024 * 1024;

} // namespace

bool applyAllocatorThresholds()
{
    // Either alone does nothing for the pages: a block kept out of mmap is
    // still trimmed away with the heap's top, and a high trim threshold does
    // not keep a block that was mapped on its own.
    const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mmap && trim;
}
