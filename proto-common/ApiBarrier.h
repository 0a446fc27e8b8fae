#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace travek_proto {

// The result code of an allocation that failed, in both protocol libraries.
constexpr uint32_t kOutOfMemory = 1;

// The barrier every exported function runs through: no exception crosses the
// API. Out of memory gives 1 (and error 1 on the target, when there is one),
// any other exception the given answer. The target is any object with
// SetError(uint32_t).
template <typename Target, typename Call>
uint32_t Guarded(Target *errorTarget, uint32_t onOtherException, Call &&call)
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        if (errorTarget)
            errorTarget->SetError(kOutOfMemory);
        return kOutOfMemory;
    } catch (...) {
        return onOtherException;
    }
}

template <typename Call>
uint32_t Guarded(std::nullptr_t, uint32_t onOtherException, Call &&call)
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return kOutOfMemory;
    } catch (...) {
        return onOtherException;
    }
}

// The same for functions that hand out a handle: null on any exception.
template <typename Target, typename Call>
void *GuardedHandle(Target *errorTarget, Call &&call)
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        if (errorTarget)
            errorTarget->SetError(kOutOfMemory);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

template <typename Call>
void *GuardedHandle(std::nullptr_t, Call &&call)
{
    try {
        return call();
    } catch (...) {
        return nullptr;
    }
}

} // namespace travek_proto
