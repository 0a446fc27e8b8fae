// Test-only program: arms the crash writer, then crashes as its first argument says.
//   crashchild <null|abort|divzero|overflow|unset|nofolder|threads|exit> <prefix>
#include "DumpGenerator.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

int writeThroughNull()
{
    // Both volatiles matter: the compiler may neither assume the pointer is null nor drop the
    // store.
    volatile int *volatile pointer = nullptr;
    *pointer = 42;
    return *pointer;
}

int divideByZero()
{
    // Volatile operands keep the division from being worked out at compile time, so it happens
    // when the program runs.
    volatile int zero = 0;
    volatile int one = 1;
    return one / zero;
}

// Each call uses at least 1 KB of stack. The addition after the inner call reads the frame again,
// so the recursion cannot become a loop. It starts at 1, so depth 0 is no early way out.
__attribute__((noinline)) unsigned recurse(unsigned depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == 0)
        return 0;
    return recurse(depth + 1) + unsigned(frame[0]);
}

// Several threads fault at the same moment.
int crashTogether()
{
    constexpr int kThreads = 4;
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&ready] {
            ready.fetch_add(1);
            // Spins until all four threads have arrived, which brings their faults close together.
            while (ready.load() < kThreads) { }
            writeThroughNull();
        });
    }
    for (std::thread &t : threads)
        t.join();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    // Keeps the deliberate crashes from leaving core files.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    const QByteArray mode(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    DumpGenerator dumps;
    dumps.oneStopInit(QStringLiteral("."), prefix);

    if (mode == "null")
        return writeThroughNull();
    if (mode == "abort")
        std::abort();
    if (mode == "divzero")
        return divideByZero();
    if (mode == "overflow")
        return int(recurse(1));
    if (mode == "unset") {
        // Removes the handler first, so this fault happens with the writer disarmed.
        dumps.unSetHandler();
        return writeThroughNull();
    }
    if (mode == "nofolder")
        return writeThroughNull();
    if (mode == "threads")
        return crashTogether();
    if (mode == "exit")
        return 0;
    return 2;
}
