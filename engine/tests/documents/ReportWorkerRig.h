#pragma once
// Shared by the report worker's tests and benchmark: a worker started the way
// the main window starts one (own thread, deleteLater on ready), its signals
// collected in the test's thread, fixture journal documents in a device folder,
// and the text files read back.
#include "R7CacheArchive.h"
#include "R7KELAsyncReports.h"
#include "R7KELReportParams.h"
#include "R7fm.h"

#include "DeviceBuilder.h"
#include "JournalDocumentWriter.h"
#include "JournalSummaryRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QThread>

#include <sys/resource.h>

#include <csignal>
#include <functional>

namespace workerrig {

struct Outcome
{
    QStringList ready;     // every ready() text, in order
    QStringList progress;  // every progress() text
    QList<bool> enableAbort;
    bool finished = false; // the thread ended
};

// Runs one job through the starter's sequence; `hook` runs on the worker's
// thread at each progress() (an abort in the middle of a job). Waits for the
// job's end however long it takes: a sanitizer build on a few busy cores may
// need many minutes for a job of seconds, and a job that hangs is ended by
// the test function's own time-out (the test's whole time-out). `archive`
// goes to the worker as the main window lends its open archive.
inline Outcome run(const R7KELReportParams &params, R7fm *fm = nullptr,
                   const std::function<void(R7KELAsyncReports *, const QString &)> &hook = {},
                   std::unique_ptr<R7CacheArchive> archive = nullptr)
{
    Outcome outcome;
    auto *thread = new QThread;
    auto *worker = new R7KELAsyncReports;
    if (fm)
        worker->setFiscalMemory(fm);
    if (archive)
        worker->setArchive(std::move(archive));
    worker->setParams(params);
    worker->setDebugGraphics(false);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &AsyncReportsBase::ready, thread, &QThread::quit);
    QObject::connect(worker, &AsyncReportsBase::ready, worker, &QObject::deleteLater);
    QObject receiver;
    QObject::connect(worker, &AsyncReportsBase::ready, &receiver,
                     [&outcome](const QString &text) { outcome.ready << text; }, Qt::QueuedConnection);
    QObject::connect(worker, &AsyncReportsBase::progress, &receiver,
                     [&outcome](const QString &text) { outcome.progress << text; }, Qt::QueuedConnection);
    QObject::connect(worker, &R7KELAsyncReports::enableAbort, &receiver,
                     [&outcome](bool enable) { outcome.enableAbort << enable; }, Qt::QueuedConnection);
    if (hook) {
        QObject::connect(worker, &AsyncReportsBase::progress, worker,
                         [worker, hook](const QString &text) { hook(worker, text); }, Qt::DirectConnection);
    }
    QEventLoop loop;
    QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
    QPointer<QThread> alive(thread);
    thread->start();
    worker->do_process();
    loop.exec();
    outcome.finished = alive.isNull();
    // Signals queued before the thread's deletion are delivered by now; one
    // more turn catches anything posted after it (a second ready()).
    QCoreApplication::processEvents();
    return outcome;
}

// Runs a job with the process's files limited to `bytes` (SIGXFSZ ignored),
// so a write past it fails as on a full disk; the limit is restored after.
// An empty outcome when the limit cannot be set.
inline Outcome runWithFileSizeLimit(rlim_t bytes, const std::function<Outcome()> &job)
{
    struct rlimit saved;
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return {};
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return {};
    }
    const Outcome outcome = job();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return outcome;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A text report's lines: the byte-order mark checked and removed, "\n" ends.
inline QStringList textLines(const QByteArray &bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("<no byte-order mark>")};
    QString text = QString::fromUtf8(bytes.mid(3));
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// The files of a folder that are not the named ones (left-over part files).
inline QStringList strayFiles(const QString &folder, const QStringList &expected)
{
    QStringList stray;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!expected.contains(name))
            stray << name;
    }
    return stray;
}

// A journal document of `count` plain lines "D<n>L<ll> pozycja".
inline QByteArray lineDocument(int n, int count)
{
    testkit::JournalDocumentWriter writer;
    for (int l = 1; l <= count; ++l)
        writer.record(0x0A, testkit::summary::line(
                                QStringLiteral("D%1L%2 pozycja").arg(n).arg(l, 2, 10, QLatin1Char('0'))));
    return writer.bytes();
}

inline QString documentEntry(int n)
{
    return QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(5000 + n, 8, 10, QLatin1Char('0'));
}

} // namespace workerrig
