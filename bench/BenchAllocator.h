#pragma once
// The benchmarks that time reports run with the allocator thresholds the
// program sets at its start, so they measure the allocator users have.
// R7_BENCH_ALLOCATOR=default keeps glibc's own thresholds instead, to set the
// two side by side in the same minutes; the scale run's step processes (and
// the lists benchmark it starts) inherit the variable, so one setting covers
// a whole run.
#include "AllocatorThresholds.h"

#include <QByteArray>
#include <QtGlobal>

namespace bench {

// Call first thing in main; the text says which allocator the run measures.
inline QByteArray useProgramAllocator()
{
    if (qgetenv("R7_BENCH_ALLOCATOR") == "default")
        return QByteArrayLiteral("glibc defaults (R7_BENCH_ALLOCATOR=default)");
    return applyAllocatorThresholds() ? QByteArrayLiteral("the program's thresholds (mmap 16 MiB, trim 64 MiB)")
                                      : QByteArrayLiteral("the allocator's own (it takes no thresholds)");
}

} // namespace bench
