// Test helper: runs the cached-copy check on one archive under a limit of
// the process's own, so that the check's own opens or thread starts fail as
// they do on a loaded machine, and nothing else in a test process is touched.
//
//   copy_check_probe <archive> <threads> none|files:open|files:reopen|memory:<MiB>
//
// files:<step> leaves no descriptor free right before the check's first open
// of that step (through the check's test hook, so that nothing else in the
// process, a sanitizer's runtime included, can take a descriptor between the
// limit and the open); memory:<MiB> caps the address space at what the
// process holds plus a margin, with thread stacks of 256 MiB, so that a small
// margin keeps every thread of the check from starting while the rest of the
// check has room. Both limits are soft and lifted again before the log is
// read.
//
// Prints "running" or "not running", "readable <r> unreadable <u> unchecked
// <c>" over every entry the archive lists, then each line of the check's log
// as "log: <message>"; exits 0, or 2 for bad arguments or a limit that could
// not be set.
#include "R7CacheArchive.h"
#include "R7CachedCopyCheck.h"

#include "LogCapture.h"
#include "Process.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t kThreadStack = size_t(256) << 20;


// The lowest descriptor numbers go first, so every free number below the
// highest open one is taken up: then exactly `free` more can be opened.
bool leaveDescriptors(rlim_t free)
{
    int highest = -1;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
        highest = std::max(highest, name.toInt());
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        if (fd > highest) {
            ::close(fd);
            break;
        }
    }
    rlimit limit {};
    if (highest < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(highest) + 1 + free;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The step whose first call takes every free descriptor, and whether that
// worked; the hook runs on the thread that builds the check.
R7CachedCopyCheck::TestStep g_limitAt = R7CachedCopyCheck::TestStep::Open;
enum class Limited { NotYet, Yes, Failed };
Limited g_limited = Limited::NotYet;

bool limitAtStep(R7CachedCopyCheck::TestStep step)
{
    if (step == g_limitAt && g_limited == Limited::NotYet)
        g_limited = leaveDescriptors(0) ? Limited::Yes : Limited::Failed;
    return true;
}

bool leaveAddressSpace(rlim_t margin)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0
        || pthread_setattr_default_np(&attr) != 0)
        return false;
    pthread_attr_destroy(&attr);
    const rlim_t now = rlim_t(testkit::statusBytes("VmSize"));
    rlimit limit {};
    if (now == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = now + margin;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

bool lift(int resource)
{
    rlimit limit {};
    if (::getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(resource, &limit) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int threads = QByteArray(argv[2]).toInt();
    const QByteArray limit(argv[3]);
    int count = 0;
    {
        R7CacheArchive archive;
        if (threads < 1 || !archive.open(path))
            return 2;
        count = archive.count();
    }
    testkit::LogCapture log;
    const int before = log.messages().size();
    const rlim_t amount = rlim_t(limit.mid(limit.indexOf(':') + 1).toULongLong());
    int resource = -1;
    if (limit == "files:open" || limit == "files:reopen") {
        resource = RLIMIT_NOFILE;
        g_limitAt = limit == "files:open" ? R7CachedCopyCheck::TestStep::Open : R7CachedCopyCheck::TestStep::Reopen;
        R7CachedCopyCheck::setTestHook(&limitAtStep);
    } else if (limit.startsWith("memory:")) {
        resource = RLIMIT_AS;
        if (amount == 0 || !leaveAddressSpace(amount << 20))
            return 2;
    } else if (limit != "none") {
        return 2;
    }
    int verdicts[3] = { 0, 0, 0 };
    bool running = false;
    {
        R7CachedCopyCheck check(path, threads);
        running = check.running();
        for (int i = 0; i < count; ++i)
            ++verdicts[int(check.verdict(i))];
    }
    R7CachedCopyCheck::setTestHook(nullptr);
    // A descriptor limit that was never reached says nothing of the check.
    if ((resource >= 0 && !lift(resource)) || (resource == RLIMIT_NOFILE && g_limited != Limited::Yes))
        return 2;
    std::printf("%s\nreadable %d unreadable %d unchecked %d\n", running ? "running" : "not running",
        verdicts[int(R7CachedCopyCheck::Verdict::Readable)], verdicts[int(R7CachedCopyCheck::Verdict::Unreadable)],
        verdicts[int(R7CachedCopyCheck::Verdict::Unchecked)]);
    for (const QString &message : log.messages().mid(before))
        std::printf("log: %s\n", message.toUtf8().constData());
    return 0;
}
