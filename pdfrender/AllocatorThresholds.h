#pragma once

#include "r7pdfrender_export.h"

// Sets the C library allocator's thresholds the program runs with; called
// once, first thing in the program's main (and in the benchmarks that time
// reports, so they measure the allocator the program has). Process-wide, so
// never from a library or a test.
//
// Why: Qt's PDF writer takes fresh buffers of several MiB and a new zlib
// state for every page it finishes. With glibc's defaults those are handed
// back to the system at each page end (the top of the heap is trimmed, the
// larger blocks unmapped) and faulted in again at the next page, which makes
// a report of a thousand pages about twice as slow as writing its text
// alone. Keeping blocks up to 16 MiB in the heap and trimming only above
// 64 MiB keeps them for the next page; the report's peak memory stays the
// same, as the same buffers are reused instead of taken again.
//
// False where the allocator takes no such settings (a sanitizer's own): the
// program then runs with that allocator's behaviour, only slower on reports.
R7PDFRENDER_EXPORT bool applyAllocatorThresholds();
