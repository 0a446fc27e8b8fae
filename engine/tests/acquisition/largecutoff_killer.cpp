// Loaded into a helper program before its libraries (LD_PRELOAD), it kills
// the process (SIGKILL) at one write into one file, before that write lands:
//   LARGECUTOFF_KILL_PATH  the file, as /proc/self/fd names it (canonical);
//   LARGECUTOFF_KILL_AT    which write into it, from 1, counted over every
//                          thread of the process.
// strace counts each thread's calls on its own, and the writes of one archive
// may come from several threads in turn (a writer thread per stage, then the
// thread that closes it), so a kill at a given point of the file's history
// needs one count for the whole process. The archive's writer writes with
// pwrite() only; both of its names are counted.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#define LARGECUTOFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_writes { 0 };

const char *killPath()
{
    static const char *const path = std::getenv("LARGECUTOFF_KILL_PATH");
    return path;
}

long killAt()
{
    static const long at = [] {
        const char *text = std::getenv("LARGECUTOFF_KILL_AT");
        return text ? std::atol(text) : 0L;
    }();
    return at;
}

bool isWatched(int fd)
{
    const char *const wanted = killPath();
    if (!wanted || killAt() <= 0)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    return std::strcmp(path, wanted) == 0;
}

void beforeWrite(int fd)
{
    if (isWatched(fd) && g_writes.fetch_add(1) + 1 == killAt())
        ::kill(::getpid(), SIGKILL);
}

template<typename Fn>
Fn next(const char *name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

LARGECUTOFF_EXPORT ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    using Fn = ssize_t (*)(int, const void *, size_t, off_t);
    static const Fn real = next<Fn>("pwrite");
    beforeWrite(fd);
    return real(fd, buffer, count, offset);
}

LARGECUTOFF_EXPORT ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    using Fn = ssize_t (*)(int, const void *, size_t, off64_t);
    static const Fn real = next<Fn>("pwrite64");
    beforeWrite(fd);
    return real(fd, buffer, count, offset);
}
