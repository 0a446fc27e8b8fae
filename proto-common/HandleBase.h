#pragma once

#include <cstdint>

namespace travek_proto {

// Every object handed out as an untyped handle starts with this tag, and the
// handle is always the address of this base subobject. The exported functions
// check the tag before converting back, so a handle of the wrong kind gives
// the same answer as no handle. A handle the library has already freed (post
// modes 2 and 3, purges) is still undefined behaviour.
class HandleBase
{
public:
    enum class Kind : uint32_t {
        Dead = 0,
        Device = 0x44455643,  // "DEVC"
        View = 0x56494557,    // "VIEW"
        Request = 0x52455155  // "REQU"
    };

    explicit HandleBase(Kind kind) : m_kind(kind) {}
    ~HandleBase() { m_kind = Kind::Dead; }
    HandleBase(const HandleBase &) = delete;
    HandleBase &operator=(const HandleBase &) = delete;

    Kind HandleKind() const { return m_kind; }
    void *AsHandle() { return static_cast<HandleBase *>(this); }

private:
    volatile Kind m_kind;
};

// The object behind an untyped handle when it is of the given kind; null
// for no handle or one of another kind.
template <typename T>
T *HandleCast(void *handle, HandleBase::Kind kind)
{
    auto *b = static_cast<HandleBase *>(handle);
    return b && b->HandleKind() == kind ? static_cast<T *>(b) : nullptr;
}

} // namespace travek_proto
