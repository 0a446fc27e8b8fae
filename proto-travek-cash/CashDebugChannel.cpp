/*
 * Filters a device's debug lines by mask and writes them to a file, or to standard error when no
 * file is usable. The file is opened when the mask leaves zero, and again when a name is set while
 * the mask is not zero. The mask is atomic, so lines that are switched off cost no lock; the
 * methods ending in Locked need the caller to hold the mutex.
 */
#include "CashDebugChannel.h"

#include "CashNumbers.h"
#include "DebugFileName.h"
#include "ProtoTime.h"

#include <iostream>

namespace travek_cash {

CashDebugChannel::CashDebugChannel() : m_stream(std::make_unique<std::ofstream>()) {}

CashDebugChannel::~CashDebugChannel() = default;

bool CashDebugChannel::Enabled(uint32_t channel, uint32_t threshold) const
{
    const uint32_t mask = m_mask.load(std::memory_order_relaxed);
    // Mask 0x1008 lets channel 0x1000 through at thresholds up to 8 and stops 10.
    return mask != 0 && (mask & channel) != 0 && (mask & DEBUG_LEVEL_MASK) >= threshold;
}

void CashDebugChannel::Line(uint32_t channel, uint32_t threshold, int sourceLine, const char *qualifiedName,
                            const std::string &text)
{
    if (!Enabled(channel, threshold))
        return;
    std::string line = travek_proto::LocalTimePrefix();
    line += ' ';
    line += std::to_string(sourceLine);
    line += '@';
    line += qualifiedName;
    line += "  ";
    line += text;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Enabled(channel, threshold)) // the mask may have changed meanwhile
        writeLocked(line);
}

void CashDebugChannel::writeLocked(const std::string &line)
{
    if (m_stream && m_stream->is_open() && m_stream->good()) {
        *m_stream << line << '\n';
        m_stream->flush();
    } else {
        std::cerr << line << '\n';
        std::cerr.flush();
    }
}

std::string CashDebugChannel::FileName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void CashDebugChannel::SetDebugLevel(uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t previous = m_mask.exchange(mask);
    if (mask != 0) {
        // Going from one non-zero mask to another keeps the open file, so a truncating name does
        // not wipe earlier lines.
        if (previous == 0)
            openLocked();
    } else if (previous != 0) {
        m_stream = std::make_unique<std::ofstream>();
    }
}

void CashDebugChannel::OpenDebugFile(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream = std::make_unique<std::ofstream>();
    m_name = name;
    openLocked();
}

void CashDebugChannel::openLocked()
{
    m_stream = std::make_unique<std::ofstream>();
    if (m_name.empty())
        return;
    const travek_proto::DebugFileSpec spec = travek_proto::ParseDebugFileName(m_name);
    // Debugging is off: the name stays stored and SetDebugLevel opens the file later.
    if (m_mask.load() == 0)
        return;
    std::string path = spec.name;
    if (!spec.noDate) {
        int y = 0, m = 0, d = 0;
        travek_proto::LocalDate(y, m, d);
        path = travek_proto::InsertDateIntoFileName(path, y, m, d);
    }
    std::cerr.flush();
    m_stream->open(path, spec.append ? (std::ios::out | std::ios::app) : (std::ios::out | std::ios::trunc));
    if (!m_stream->is_open())
        std::cerr << "TRAVEK_LIB: Error opening logfile: " << spec.name << std::endl;
    // Calling Line() here would lock the mutex a second time. After a failed open this goes to
    // standard error.
    writeLocked(travek_proto::LocalTimePrefix() + "---------------------NEW RUN---------------------------- ");
}

} // namespace travek_cash
