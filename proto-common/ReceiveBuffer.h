#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace travek_proto {

// Where a frame cutter left off, so that a frame arriving in many small
// chunks is scanned once instead of from the start on every chunk.
struct ScanState
{
    size_t pos = 0;       // next byte to examine
    bool dle = false;     // the DLE toggle after the byte before pos
    long start = -1;      // position of the frame start found so far, or -1
    void Reset() { *this = ScanState(); }
};

// The bytes received from a device, with their own mutex: the receiver thread
// appends and cuts while another thread (the modem path) may clear them.
class ReceiveBuffer
{
public:
    void Append(const uint8_t *bytes, size_t count);
    void Clear();
    size_t Size() const;

    // The bytes before the first LF with every CR and LF removed; the bytes
    // through the LF leave the buffer. None while no LF is held.
    std::optional<std::string> ExtractLine();

    // Runs a library's cutter on the bytes and its scan state under the lock.
    template <typename F>
    auto Locked(F &&cutter)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return cutter(m_bytes, m_scan);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    ScanState m_scan;
};

} // namespace travek_proto
