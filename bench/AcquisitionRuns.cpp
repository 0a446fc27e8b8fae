/*
 * Runs readout and sideloader workers on a temporary thread and makes each run look like a
 * blocking call. The caller's QEventLoop keeps handling events until the worker's result signal
 * arrives, then the thread is waited for before it goes out of scope. Results are written on the
 * caller's thread, because the receiving lambdas use the local loop as their context object.
 */
#include "AcquisitionRuns.h"

#include "R7KELDiskCache.h"
#include "R7KELFiscalDumpHandler.h"
#include "R7KELReadout.h"
#include "R7KELSideloader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace bench {

R7KELReadoutResult runReadoutPhase(R7KELReadout *readout, bool phase2)
{
    QThread thread;
    R7KELReadoutResult result(-1, -1, QStringLiteral("no result"));
    QEventLoop loop;
    readout->moveToThread(&thread);
    QObject::connect(readout, &R7KELReadout::finished, &loop, [&](const R7KELReadoutResult &r) { result = r; });
    // Direct, so the thread is told to quit from where the signal is emitted. The loop ends on the
    // thread's own finished signal, which comes after the result was queued.
    QObject::connect(readout, &R7KELReadout::finished, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start();
    if (phase2)
        readout->onPhase2();
    else
        readout->onPhase1();
    loop.exec();
    thread.wait();
    QCoreApplication::processEvents();
    return result;
}

FirstReadout runFirstReadout(R7KELDiskCacheItem &item, R7KELDiskCache &cache, const QString &data)
{
    FirstReadout result;
    {
        R7KELReadout one;
        one.setItem(item);
        one.setTimeout(600);
        result.phase1 = runReadoutPhase(&one, false);
    }
    // Phase 2 gets its item through setItem, so both fields must be filled in before that call.
    item.volid = result.phase1.volid;
    item.type = result.phase1.devType;
    R7KELReadout two;
    two.setItem(item);
    two.setCatalog(&cache.catalog());
    two.setTimeout(600);
    two.setDataDirectory(data);
    two.setDiskCache(&cache);
    result.phase2 = runReadoutPhase(&two, true);
    item = two.item();
    return result;
}

QString runSideloader(R7KELDiskCache &cache, const QString &data, int mode, const QString &path,
                      const R7KELDiskCacheItem &item)
{
    QThread thread;
    auto *loader = new R7KELSideloader;
    loader->setDiskCache(&cache);
    loader->setDataDirectory(data);
    loader->setProcessMode(mode);
    loader->setArchiveLoads({ { path, item } });
    QString result;
    QEventLoop loop;
    // The loader has no parent and belongs to the worker thread, so it is deleted there as the
    // thread ends.
    QObject::connect(&thread, &QThread::finished, loader, &QObject::deleteLater);
    QObject::connect(loader, &R7KELSideloader::ready, &loop, [&](const QString &text) {
        result = text;
        loop.quit();
    });
    QObject::connect(loader, &R7KELSideloader::readyWithData, &loop, [&](const QString &text) {
        result = text;
        loop.quit();
    });
    loader->moveToThread(&thread);
    thread.start();
    loader->do_process();
    loop.exec();
    thread.quit();
    thread.wait();
    return result;
}

} // namespace bench
