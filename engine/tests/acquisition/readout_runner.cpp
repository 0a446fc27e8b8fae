// Runs phase 2 of one readout in a process of its own, so that tests can kill
// it at an exact point or run it under a file-size limit (a full disk).
//   readout_runner DATA ITEM.json PATH|- VOLUME [FILE-SIZE-LIMIT]
// Prints "<status> <message>" and exits with the status. What it logged goes
// where R7_RUNNER_LOG says (RunnerLog.h).
#include "R7KELDiskCache.h"
#include "R7KELReadout.h"

#include "RunnerLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const RunnerLog log;
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 100;
    if (args.size() > 5) {
        // Writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = rlim_t(args.at(5).toLongLong());
        const rlimit rl { limit, limit };
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 101;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly))
        return 102;
    R7KELDiskCacheItem item;
    item.fromJson(QJsonDocument::fromJson(file.readAll()).object());
    item.path = args.at(3) == QLatin1String("-") ? QString() : args.at(3);
    item.volid = args.at(4).toInt();

    R7KELDiskCache cache;
    cache.setDataPath(args.at(1));
    auto *readout = new R7KELReadout;
    readout->setItem(item);
    readout->setCatalog(&cache.catalog());
    readout->setTimeout(10);
    readout->setDataDirectory(args.at(1));
    readout->setDiskCache(&cache);
    QThread thread;
    readout->moveToThread(&thread);
    int status = -1;
    QObject::connect(readout, &R7KELReadout::finished, &app, [&status](const R7KELReadoutResult &r) {
        status = r.status;
        std::printf("%d %s\n", r.status, r.message.toUtf8().constData());
        std::fflush(stdout);
    });
    QObject::connect(readout, &R7KELReadout::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(&thread, &QThread::finished, readout, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);
    thread.start();
    readout->onPhase2();
    app.exec();
    thread.wait();
    return status;
}
