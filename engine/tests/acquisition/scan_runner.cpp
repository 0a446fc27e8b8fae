// The start-up scan of another copy of the program, in a process of its own:
//   scan_runner DATA [FOLDER]
// Rescans "<DATA>/cache" once and prints "<uniq> <folder>" for each device
// it lists, on standard output. With FOLDER, then removes that device from
// the program (R7KELDiskCache::remove), as the main window's removal does,
// and prints "removed" or "refused: <the user's text>". What the scan logged at level 4 (recoveries,
// removed folders) goes to standard error, so a test can tell what it did to
// a folder it should have left alone.
#include "R7KELDiskCache.h"

#include "LogCapture.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 3)
        return 100;
    testkit::LogCapture log(4);
    R7KELDiskCache cache;
    cache.setDataPath(args.at(1));
    for (const R7KELDiskCacheItem &item : cache.query())
        std::printf("%s %s\n", item.uniq.toUtf8().constData(), item.path.toUtf8().constData());
    if (args.size() == 3) {
        if (cache.remove(args.at(2)))
            std::printf("removed\n");
        else
            std::printf("refused: %s\n", cache.lastError().toUtf8().constData());
    }
    std::fflush(stdout);
    for (const QString &line : log.messages())
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return 0;
}
