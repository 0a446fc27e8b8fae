// Runs one sideloader request in a process of its own, so that tests can
// watch or fail its system calls from outside (strace).
//   sideload_runner DATA MODE PATH [ITEM.json]
// MODE is the sideloader's process mode (0 index rebuild, 1 import, 2 folder
// load); ITEM.json the device an import names. Prints the run's result text
// and exits with 0 when it is empty (success), else 1. What it logged goes
// where R7_RUNNER_LOG says (RunnerLog.h). With R7_RUNNER_CANCEL_AT, the run
// is cancelled at the first progress text that ends so, as the waiting
// dialog cancels it, and a second line says how many milliseconds it went
// on after that ("cancelled: N"), or "never cancelled".
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"

#include "RunnerLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const RunnerLog log;
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 100;
    R7KELSideloader::ArchiveLoad load { args.at(3), R7KELDiskCacheItem() };
    if (args.size() > 4) {
        QFile file(args.at(4));
        if (!file.open(QIODevice::ReadOnly))
            return 101;
        load.item.fromJson(QJsonDocument::fromJson(file.readAll()).object());
    }
    R7KELDiskCache cache;
    cache.setDataPath(args.at(1));
    cache.query();
    R7KELSideloader loader;
    loader.setDiskCache(&cache);
    loader.setDataDirectory(args.at(1));
    loader.setProcessMode(args.at(2).toInt());
    loader.setArchiveLoads({ load });
    QString result = QStringLiteral("no result");
    QObject::connect(&loader, &R7KELSideloader::ready, [&result](const QString &text) { result = text; });
    const QString cancelAt = qEnvironmentVariable("R7_RUNNER_CANCEL_AT");
    QElapsedTimer sinceCancel;
    if (!cancelAt.isEmpty()) {
        QObject::connect(&loader, &R7KELSideloader::progress, [&](const QString &shown) {
            if (shown.endsWith(cancelAt) && !sinceCancel.isValid()) {
                sinceCancel.start();
                loader.abortWork();
            }
        });
    }
    loader.do_process();
    std::printf("%s\n", result.toUtf8().constData());
    if (!cancelAt.isEmpty()) {
        if (sinceCancel.isValid())
            std::printf("cancelled: %lld\n", sinceCancel.elapsed());
        else
            std::printf("never cancelled\n");
    }
    return result.isEmpty() ? 0 : 1;
}
