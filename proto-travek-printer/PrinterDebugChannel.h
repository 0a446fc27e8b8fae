#pragma once

#include "DebugSink.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace travek_printer {

// A printer device's debug lines: written to the file the caller names (with
// the date put into its name, always from the start), or to stderr while
// there is none, when the flags' channel bit is set and their level reaches
// the line's threshold. A file change replaces the open file; writers hold
// their own reference to the file they write, so a line is never written
// through a closed or destroyed stream.
class PrinterDebugChannel : public travek_proto::DebugSink
{
public:
    PrinterDebugChannel();
    ~PrinterDebugChannel() override;

    bool Enabled(uint32_t channel, uint32_t threshold) const override;
    void Line(uint32_t channel, uint32_t threshold, int sourceLine, const char *qualifiedName,
              const std::string &text) override;

    void SetFlags(uint32_t flags);
    void SetFileName(const std::string &name);
    uint32_t Flags() const { return m_flags.load(std::memory_order_relaxed); }
    // The file written now (with the date), empty while lines go to stderr.
    std::string OpenFileName() const;

    // "YYYY-MM-DD hh:mm:ss.<nanoseconds>  [TID=0x<8 hex digits>]  " of now.
    static std::string LinePrefix();

private:
    struct Sink
    {
        std::mutex mutex;
        std::ofstream stream;
        std::string fileName;
    };
    using SinkPtr = std::shared_ptr<Sink>;

    SinkPtr current() const;
    void replace(SinkPtr sink);
    // Opens the stored name and writes the opening lines and the run banner.
    SinkPtr openStored();
    static void write(Sink &sink, const std::string &line);

    std::atomic<uint32_t> m_flags{0};
    std::mutex m_settingsMutex; // serialises flag and file changes; taken before m_sinkMutex
    mutable std::mutex m_sinkMutex;
    SinkPtr m_sink;
    std::string m_name;
};

} // namespace travek_printer
