#pragma once

#include <cstdint>
#include <sstream>
#include <string>

namespace travek_proto {

// Where a device's debug lines go. Each protocol library implements it with
// its own channel bits; transport code writes only through it.
class DebugSink
{
public:
    virtual ~DebugSink() = default;
    virtual bool Enabled(uint32_t channel, uint32_t threshold) const = 0;
    virtual void Line(uint32_t channel, uint32_t threshold, int sourceLine, const char *qualifiedName,
                      const std::string &text) = 0;
};

// Collects one line and hands it to the sink when it goes out of scope.
class DebugLine
{
public:
    DebugLine(DebugSink &sink, uint32_t channel, uint32_t threshold, int sourceLine, const char *name)
        : m_sink(sink), m_channel(channel), m_threshold(threshold), m_line(sourceLine), m_name(name)
    {
    }
    ~DebugLine() { m_sink.Line(m_channel, m_threshold, m_line, m_name, m_text.str()); }
    DebugLine(const DebugLine &) = delete;
    DebugLine &operator=(const DebugLine &) = delete;
    std::ostringstream &stream() { return m_text; }

private:
    DebugSink &m_sink;
    uint32_t m_channel;
    uint32_t m_threshold;
    int m_line;
    const char *m_name;
    std::ostringstream m_text;
};

} // namespace travek_proto

// The text is only formatted when the line would be written. The name is the
// qualified operation name as a literal, e.g. "POS_Device::ProcessFrame".
#define TRAVEK_DEBUG(sink, channel, threshold, name)                                                  \
    if (!(sink).Enabled((channel), (threshold))) {                                                    \
    } else                                                                                            \
        ::travek_proto::DebugLine((sink), (channel), (threshold), __LINE__, (name)).stream()
