/*
 * Writes a crash report when the process receives a fatal signal. setPath() and setHandler()
 * prepare the file prefix, the time offset and the alternate stack in static storage, so onCrash()
 * needs no DumpGenerator object. On a crash it calls report(), which names the file, writes the
 * signal facts, backtrace and memory map, and repeats the headline on stderr. Then the signal is
 * raised again with its default action, so the process still ends by the signal that hit it.
 */
#include "DumpGenerator.h"

#include "CivilCalendar.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything the crash handler touches is set up beforehand and lives in
// static storage: inside the handler only async-signal-safe calls run (no Qt,
// no allocation, no stdio, no locale or time-zone functions).
namespace {

constexpr int kCrashSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int kCrashSignalCount = int(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));

// Codes that the rest of the program and its users know crashes by.
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t kFloatingPoint = 0xC0000090;
constexpr std::uint32_t kFatalAppExit = 0x40000015;

constexpr char kMessage[] = "Blad krytyczny aplikacji (exception):";

// Put in front of the date as it stands, with no separator added, so a prefix that names a folder
// must end in a slash. While it is empty, reports land in the current directory.
char g_prefix[PATH_MAX];
struct sigaction g_previous[kCrashSignalCount];
bool g_armed = false;
long g_gmtOffset = 0;
// Never set back to false: the first crashing thread writes the only report of the process.
std::atomic<bool> g_reporting { false };
// After a stack overflow the normal stack has no room for a handler. The size leaves space for the
// Line buffers of over 4 KiB each and for the unwinder.
alignas(16) char g_alternateStack[256 * 1024];

std::uint32_t exceptionCode(int signal, int code)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return kAccessViolation;
    case SIGILL:
        return kIllegalInstruction;
    case SIGFPE:
        return code == FPE_INTDIV ? kIntegerDivideByZero : kFloatingPoint;
    default:
        return kFatalAppExit;
    }
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void writeAll(int fd, const char *data, size_t size)
{
    // write() may take only part of the data, so the rest goes out in further rounds. An
    // interrupted call is repeated; any other failure ends the output quietly.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// A fixed buffer that texts and numbers are appended to; overlong text is cut.
class Line
{
public:
    Line &text(const char *s)
    {
        while (*s && m_size < sizeof m_buffer)
            m_buffer[m_size++] = *s++;
        return *this;
    }
    Line &number(std::uint64_t value, unsigned base = 10, int minDigits = 1)
    {
        char digits[24];
        int n = 0;
        do {
            // Digits come out lowest first and are appended in reverse, after any padding: 7 with
            // minDigits 2 is stored as '7', '0' and appended as "07". The largest 64-bit value has
            // 20 decimal digits, so 24 places are enough for bases 10 and 16.
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0 && n < int(sizeof digits));
        while (n < minDigits && n < int(sizeof digits))
            digits[n++] = '0';
        while (n > 0 && m_size < sizeof m_buffer)
            m_buffer[m_size++] = digits[--n];
        return *this;
    }
    Line &signedNumber(std::int64_t value)
    {
        if (value < 0) {
            text("-");
            // Negated as unsigned, because -value would overflow for the smallest 64-bit number:
            // -5 converts to 2^64 - 5, and 0 minus that wraps to 5.
            return number(std::uint64_t(0) - std::uint64_t(value));
        }
        return number(std::uint64_t(value));
    }
    const char *data() const { return m_buffer; }
    size_t size() const { return m_size; }
    void terminate()
    {
        if (m_size == sizeof m_buffer)
            --m_size;
        m_buffer[m_size] = '\0';
    }
    void writeTo(int fd) const { writeAll(fd, m_buffer, m_size); }

private:
    char m_buffer[PATH_MAX + 64];
    size_t m_size = 0;
};

// "<prefix>YYYY-MM-DD HH-MM-SS.dmp" in local time, from the cached offset.
void reportName(Line &name)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t local = std::int64_t(now.tv_sec) + g_gmtOffset;
    std::int64_t days = local / 86400;
    std::int64_t rest = local % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -3600 gives day 0
    // and rest -3600, which becomes day -1 and rest 82800, that is 1969-12-31 23:00.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const R7Civil::Date date = R7Civil::civilFromDays(days);
    name.text(g_prefix)
        .number(std::uint64_t(date.year), 10, 4)
        .text("-")
        .number(date.month, 10, 2)
        .text("-")
        .number(date.day, 10, 2)
        .text(" ")
        .number(std::uint64_t(rest / 3600), 10, 2)
        .text("-")
        .number(std::uint64_t(rest % 3600 / 60), 10, 2)
        .text("-")
        .number(std::uint64_t(rest % 60), 10, 2)
        .text(".dmp");
    name.terminate();
}

void copyFile(const char *path, int out)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(out, chunk, size_t(n));
    }
    ::close(in);
}

void writeReport(int fd, const Line &message, int signal, const siginfo_t *info, std::uint32_t code)
{
    message.writeTo(fd);
    Line facts;
    facts.text("signal: ").signedNumber(signal).text(" (").text(signalName(signal)).text(")\n");
    facts.text("si_code: ").signedNumber(info ? info->si_code : 0).text("\n");
    facts.text("si_addr: 0x").number(std::uint64_t(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr)), 16, 16).text("\n");
    facts.text("exception code: ").number(code, 16, 8).text("\n");
    facts.text("pid: ").signedNumber(::getpid()).text("\n");
    facts.text("tid: ").signedNumber(::gettid()).text("\n");
    facts.text("backtrace:\n");
    // Written out before the unwinding, which may itself fault on a damaged stack; the facts are
    // then already in the file.
    facts.writeTo(fd);

    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char mapsTitle[] = "memory map:\n";
    writeAll(fd, mapsTitle, sizeof mapsTitle - 1);
    // Frame addresses can differ from run to run; the map shows where each library was loaded, so
    // that they can be turned into offsets within it.
    copyFile("/proc/self/maps", fd);
}

void report(int signal, const siginfo_t *info)
{
    const std::uint32_t code = exceptionCode(signal, info ? info->si_code : 0);
    Line message;
    message.text(kMessage).number(code, 16, 8).text("\n");

    Line name;
    reportName(name);
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // A report replaced within the same second keeps the private mode too.
        ::fchmod(fd, 0600);
        writeReport(fd, message, signal, info, code);
        ::close(fd);
    }
    // Outside the if, so the headline appears even when the file could not be created.
    message.writeTo(STDERR_FILENO);
}

void onCrash(int signal, siginfo_t *info, void *)
{
    if (g_reporting.exchange(true)) {
        // Another thread is reporting and will end the process; give it time.
        for (int i = 0; i < 100; ++i) {
            timespec pause { 0, 50 * 1000 * 1000 };
            ::nanosleep(&pause, nullptr);
        }
    } else {
        report(signal, info);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending while the handler runs; delivered with the default action on return.
    ::raise(signal);
}

} // namespace

DumpGenerator::DumpGenerator() = default;

DumpGenerator &DumpGenerator::operator=(const DumpGenerator &)
{
    return *this;
}

DumpGenerator &DumpGenerator::operator=(DumpGenerator &&)
{
    return *this;
}

bool DumpGenerator::initializeLibrary(const QString &)
{
    return true;
}

void DumpGenerator::setPath(const QString &prefix)
{
    const QByteArray utf8 = prefix.toUtf8();
    int size = qMin(utf8.size(), int(sizeof g_prefix) - 1);
    // Never cut a character in half.
    if (size < utf8.size()) {
        // size is the index of the first byte dropped. If that is a continuation byte (10xxxxxx),
        // the cut falls inside a character and moves back to its lead byte: for the pair C4 85 cut
        // before 85, C4 is dropped as well.
        while (size > 0 && (static_cast<unsigned char>(utf8.at(size)) & 0xC0) == 0x80)
            --size;
    }
    memcpy(g_prefix, utf8.constData(), size_t(size));
    g_prefix[size] = '\0';
}

void DumpGenerator::oneStopInit(const QString &dir, const QString &prefix)
{
    if (!initializeLibrary(dir))
        return;
    // The prefix is set first, so a crash right after arming already uses it.
    setPath(prefix);
    setHandler();
}

void DumpGenerator::setHandler()
{
    // A second pass would save onCrash() itself in g_previous, and unSetHandler() could then no
    // longer bring back the earlier actions.
    if (g_armed)
        return;

    // An alternate stack belongs to the calling thread alone; other threads run the handler on
    // their own stacks.
    stack_t stack {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    // The first call loads the unwinder, which must not happen inside the handler.
    void *frames[2];
    ::backtrace(frames, 2);

    // localtime_r() may take locks and read time-zone files, so the offset is fetched here and not
    // in the handler.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    g_gmtOffset = local.tm_gmtoff;

    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // A second fault while reporting ends the process at once.
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < kCrashSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &action, &g_previous[i]);
    g_armed = true;
}

void DumpGenerator::unSetHandler()
{
    // Without a preceding setHandler(), g_previous holds no saved actions, and restoring from it
    // would overwrite whatever is installed.
    if (!g_armed)
        return;
    for (int i = 0; i < kCrashSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &g_previous[i], nullptr);
    g_armed = false;
}
