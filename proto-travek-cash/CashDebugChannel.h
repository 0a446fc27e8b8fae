#pragma once

#include "DebugSink.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace travek_cash {

// A device's debug file: a mask (bits 0-3 the level, then channel bits) and a
// file name with optional suffixes '+' (append), '@' (no date), '^' (both).
// Whole lines are written under the channel mutex; the stream is replaced
// under the same mutex, so other threads may write while it is switched.
class CashDebugChannel : public travek_proto::DebugSink
{
public:
    CashDebugChannel();
    ~CashDebugChannel() override;

    bool Enabled(uint32_t channel, uint32_t threshold) const override;
    void Line(uint32_t channel, uint32_t threshold, int sourceLine, const char *qualifiedName,
              const std::string &text) override;

    void SetDebugLevel(uint32_t mask);
    void OpenDebugFile(const std::string &name);
    uint32_t Mask() const { return m_mask.load(std::memory_order_relaxed); }
    std::string FileName() const;

private:
    void openLocked();
    void writeLocked(const std::string &line);

    std::atomic<uint32_t> m_mask{0};
    mutable std::mutex m_mutex;
    std::unique_ptr<std::ofstream> m_stream;
    std::string m_name = "POS_DBG.txt";
};

} // namespace travek_cash
