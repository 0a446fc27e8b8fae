/*
 * Guards received bytes and the cutter's scan state with one mutex. Clearing or cutting a line
 * also resets the scan, whose positions are offsets into the bytes.
 */
#include "ReceiveBuffer.h"

#include <algorithm>

namespace travek_proto {

void ReceiveBuffer::Append(const uint8_t *bytes, size_t count)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

void ReceiveBuffer::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes.clear();
    m_scan.Reset();
}

size_t ReceiveBuffer::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes.size();
}

std::optional<std::string> ReceiveBuffer::ExtractLine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto lf = std::find(m_bytes.begin(), m_bytes.end(), uint8_t(0x0A));
    if (lf == m_bytes.end())
        return std::nullopt;
    std::string line;
    // From "ab", CR, LF, "cd" the line is "ab" and "cd" stays; a lone LF gives an empty line, not
    // none.
    for (auto it = m_bytes.begin(); it != lf; ++it) {
        if (*it != 0x0D && *it != 0x0A)
            line += static_cast<char>(*it);
    }
    m_bytes.erase(m_bytes.begin(), lf + 1);
    m_scan.Reset();
    return line;
}

} // namespace travek_proto
