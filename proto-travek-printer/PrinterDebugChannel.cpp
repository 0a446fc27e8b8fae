/*
 * Writes time-stamped debug lines to a log file or, when none is usable, to stderr. Line checks
 * the flags, builds the text, takes a shared reference to the present sink and writes under that
 * sink's own mutex. SetFlags and SetFileName swap in another sink instead of changing the one in
 * use, so a writer still holding the old one can finish its line.
 */
#include "PrinterDebugChannel.h"

#include "DebugFileName.h"
#include "PrinterNumbers.h"
#include "ProtoTime.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sys/syscall.h>
#include <unistd.h>

namespace travek_printer {

namespace {

constexpr const char *kLibraryVersion = "1.0.386";

std::tm localTime(time_t t)
{
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return tmv;
}

} // namespace

PrinterDebugChannel::PrinterDebugChannel() : m_sink(std::make_shared<Sink>()) {}

PrinterDebugChannel::~PrinterDebugChannel() = default;

std::string PrinterDebugChannel::LinePrefix()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::tm tmv = localTime(ts.tv_sec);
    // The clock of the original counts in steps of 100 ns.
    const long ns = ts.tv_nsec / 100 * 100;
    const unsigned tid = static_cast<unsigned>(::syscall(SYS_gettid));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%ld  [TID=0x%08x]  ", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, ns, tid);
    return buf;
}

bool PrinterDebugChannel::Enabled(uint32_t channel, uint32_t threshold) const
{
    // Loaded once, so channel bit and level come from the same setting even while SetFlags runs.
    const uint32_t flags = m_flags.load(std::memory_order_relaxed);
    return (flags & channel) != 0 && (flags & DEBUG_LEVEL_MASK) >= threshold;
}

void PrinterDebugChannel::Line(uint32_t channel, uint32_t threshold, int sourceLine, const char *qualifiedName,
                               const std::string &text)
{
    if (!Enabled(channel, threshold))
        return;
    std::string line = LinePrefix();
    line += std::to_string(sourceLine);
    line += '@';
    line += qualifiedName;
    line += "  ";
    line += text;
    const SinkPtr sink = current();
    write(*sink, line);
}

void PrinterDebugChannel::write(Sink &sink, const std::string &line)
{
    std::lock_guard<std::mutex> lock(sink.mutex);
    // A stream that was never opened and one that has failed since both fall back to stderr.
    if (sink.stream.is_open() && sink.stream.good()) {
        sink.stream << line << '\n';
        sink.stream.flush();
    } else {
        std::cerr << line << '\n';
        std::cerr.flush();
    }
}

PrinterDebugChannel::SinkPtr PrinterDebugChannel::current() const
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    return m_sink;
}

void PrinterDebugChannel::replace(SinkPtr sink)
{
    // Declared outside the locked block, so the old sink is released after the mutex and a slow
    // file close does not hold up writers in current().
    SinkPtr old;
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        old.swap(m_sink);
        m_sink = std::move(sink);
    }
    // The old file closes here, or when its last writer lets go of it.
}

std::string PrinterDebugChannel::OpenFileName() const
{
    const SinkPtr sink = current();
    std::lock_guard<std::mutex> lock(sink->mutex);
    return sink->stream.is_open() ? sink->fileName : std::string();
}

PrinterDebugChannel::SinkPtr PrinterDebugChannel::openStored()
{
    // No other thread sees this sink until replace publishes it, so the opening lines come first
    // in the file.
    auto sink = std::make_shared<Sink>();
    int y = 0, m = 0, d = 0;
    travek_proto::LocalDate(y, m, d);
    sink->fileName = travek_proto::InsertDateIntoFileName(m_name, y, m, d);
    sink->stream.open(sink->fileName, std::ios::out | std::ios::trunc);
    // A failed open still returns the sink; write then sends its lines to stderr.
    if (!sink->stream.is_open()) {
        std::cerr << "TRAVEK_LIB: Error opening logfile: " << sink->fileName << std::endl;
        return sink;
    }
    write(*sink, "----------------- DEBUG CHANNEL OPEN ------------------");
    write(*sink, "Clock resolution is:1/1000000000");
    const std::tm tmv = localTime(std::time(nullptr));
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    write(*sink, LinePrefix() + "---------------------NEW RUN---------------------------- ");
    write(*sink, LinePrefix() + stamp + "  Library version: " + kLibraryVersion);
    write(*sink, LinePrefix() + "-------------------------------------------------------- ");
    return sink;
}

void PrinterDebugChannel::SetFlags(uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    const uint32_t previous = m_flags.exchange(flags);
    // Only a change between zero and non-zero touches the file: going from one non-zero value to
    // another keeps it open, while off and on again opens it anew and truncates it.
    if (flags != 0 && previous == 0) {
        if (!m_name.empty())
            replace(openStored());
    } else if (flags == 0 && previous != 0) {
        replace(std::make_shared<Sink>());
    }
}

void PrinterDebugChannel::SetFileName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    // An empty name closes the file but leaves m_name as it was, so switching the flags from zero
    // to non-zero later opens the earlier name again.
    replace(std::make_shared<Sink>());
    if (name.empty())
        return;
    m_name = name;
    // One trailing '+' is removed: "log.txt+" is stored as "log.txt", and "+" alone leaves an
    // empty name, which opens nothing.
    if (m_name.back() == '+')
        m_name.pop_back();
    // With the flags at zero the name is only stored; SetFlags opens it later.
    if (m_flags.load() != 0 && !m_name.empty())
        replace(openStored());
}

} // namespace travek_printer
