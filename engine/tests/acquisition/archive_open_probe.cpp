// Test helper: opens one archive as the cache-archive layer opens it, with
// the address space capped at what the process already holds plus a margin.
// An allocation sized by what a lying archive states then fails (and the
// process dies of it) instead of passing unnoticed on a machine with memory
// to spare. The cap is relative, so it holds under the sanitizers too, whose
// shadow memory is already mapped when main() runs.
//
//   archive_open_probe <archive> <by-name|in-order> <margin MiB>
//
// Prints "opened <count>" or "refused <code>" and exits 0; 2 for bad
// arguments or a cap that could not be set.
#include "R7CacheArchive.h"

#include "Process.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode(argv[2]);
    const rlim_t margin = rlim_t(QByteArray(argv[3]).toULongLong()) << 20;
    if (mode != "by-name" && mode != "in-order")
        return 2;
    const rlim_t now = rlim_t(testkit::statusBytes("VmSize"));
    const rlimit cap { now + margin, now + margin };
    if (now == 0 || margin == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
        return 2;
    R7CacheArchive archive;
    const bool opened
        = archive.open(path, mode == "in-order" ? R7CacheArchive::Reading::InOrder : R7CacheArchive::Reading::ByName);
    if (opened)
        std::printf("opened %d\n", archive.count());
    else
        std::printf("refused %d\n", archive.errorCode());
    return 0;
}
