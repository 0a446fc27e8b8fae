#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

// The size of a huge page on the machines we run on.
constexpr std::size_t kR7HugePageSize = std::size_t(2) << 20;

// Asks for the whole huge pages inside a large block of ours to be backed by
// huge pages, where the kernel offers them on request. The first touch of
// every 4 KiB page is a fault, and on a virtual machine a fault can cost tens
// of microseconds: a store that fills hundreds of megabytes in one go (an
// archive's directory, a fiscal dump's chain) otherwise spends much of its
// time there. Only pages wholly inside the block are advised, so memory next
// to it is left as it is. A hint only: where it is refused, the pages stay
// small and nothing else changes.
inline void r7AdviseHugePages(const void *start, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (from + kR7HugePageSize - 1) & ~std::uintptr_t(kR7HugePageSize - 1);
    const std::uintptr_t end = (from + bytes) & ~std::uintptr_t(kR7HugePageSize - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), std::size_t(end - first), MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}
