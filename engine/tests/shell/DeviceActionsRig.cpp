/*
 * Puts cached device folders on disk under the running application's data directory and reads the
 * main window's device table back. Folders are filled first and the disk cache rescanned with
 * query() afterwards; writeListedDevice() leaves that rescan to its caller, while
 * writeBuiltDevice() does it itself, and once more after indexing. UnlinkWatch runs a thread that
 * shares atomic flags with the test and asks holdsFile() whether an unlinked file is still open
 * here.
 */
#include "DeviceActionsRig.h"

#include "DeviceBuilder.h"
#include "MainWindow.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"
#include "R7KelApp.h"
#include "WaiterDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace devtest {

R7KelApp *app()
{
    return R7KelApp::current();
}

R7KELDiskCache *cache()
{
    return app() ? app()->diskCache() : nullptr;
}

QString cacheRoot()
{
    // The application must already exist, since app() is dereferenced directly.
    return QDir(app()->dataDirectory()).filePath(QStringLiteral("cache"));
}

void clearCache()
{
    QDir(cacheRoot()).removeRecursively();
    // removeRecursively() takes the root folder away too, so it is made again before the rescan.
    QDir().mkpath(cacheRoot());
    cache()->query();
}

bool writeDescription(const QString &folder, const R7KELDiskCacheItem &item)
{
    QJsonObject object;
    item.toJson(object);
    QFile file(QDir(folder).filePath(QStringLiteral("device.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(QJsonDocument(object).toJson()) > 0;
}

R7KELDiskCacheItem itemOf(const QString &folder)
{
    QJsonObject object;
    R7KELDiskCacheItem item;
    // If the description cannot be loaded, the item keeps its defaults and just gets the path.
    if (R7KELDiskCache::loadJson(QDir(folder).filePath(QStringLiteral("device.json")), object))
        item.fromJson(object);
    item.path = folder;
    return item;
}

QString writeListedDevice(const R7KELDiskCacheItem &item)
{
    const QString folder = QDir(cacheRoot()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(folder);
    R7CacheArchive::Writer writer;
    if (!writer.create(QDir(folder).filePath(QStringLiteral("cache")))
        || !writer.add(QStringLiteral("FMEM/ECR_DATA.DAT"), QByteArray("{}"),
                       QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC))
        || !writer.close() || !writeDescription(folder, item))
        return QString();
    return folder;
}

testkit::DeviceSpec twoVolumeDevice(const char *uniq, int documents)
{
    testkit::DeviceSpec s = testkit::DeviceBuilder::standardPhysical();
    testkit::VolumeSpec v0;
    v0.number = 0;
    v0.documents = 3;
    testkit::VolumeSpec v1;
    v1.number = 1;
    v1.documents = documents;
    s.volumes = {v0, v1};
    s.uniq = QByteArray(uniq);
    return s;
}

QString writeBuiltDevice(const testkit::DeviceBuilder &device, bool indexed,
                         const std::function<void(R7KELDiskCacheItem &)> &edit)
{
    QDir().mkpath(cacheRoot());
    const QString folder = device.writeDeviceFolder(cacheRoot());
    if (folder.isEmpty())
        return QString();
    // The builder has already written a description, so the edit reads it back and rewrites it
    // before the first rescan can pick up the old one.
    if (edit) {
        R7KELDiskCacheItem item = itemOf(folder);
        edit(item);
        if (!writeDescription(folder, item))
            return QString();
    }
    cache()->query();
    if (indexed) {
        R7KELSideloader loader;
        loader.setDiskCache(cache());
        loader.setDataDirectory(app()->dataDirectory());
        // A true result is not enough: anything left in errors() also counts as failure.
        if (!loader.processSingleReload(folder) || !loader.errors().isEmpty())
            return QString();
        cache()->query();
    }
    return folder;
}

QTableWidget *devices(MainWindow &window)
{
    return window.findChild<QTableWidget *>(QStringLiteral("m_devices"));
}

QStringList column(MainWindow &window, int column)
{
    QStringList texts;
    QTableWidget *table = devices(window);
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

int rowOf(MainWindow &window, const QString &uniq)
{
    QTableWidget *table = devices(window);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == uniq)
            return row;
    }
    return -1;
}

void choose(MainWindow &window, int row)
{
    QTableWidget *table = devices(window);
    table->setCurrentCell(row, 0);
    table->selectRow(row);
}

bool waitForWorker(MainWindow &window, int timeoutMs)
{
    WaiterDialog *waiter = window.m_waiter;
    if (!waiter)
        return false;
    QElapsedTimer timer;
    timer.start();
    // qWait() keeps the event loop running, so the worker's queued completion can arrive and hide
    // the dialog. A dialog that is not yet visible ends the loop at once, so call this after the
    // worker has shown it.
    while (waiter->isVisible() && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    // The follow-ups the completion queued may show the dialog again (the
    // documents query of a device it opens): callers wait for their effects.
    return !waiter->isVisible();
}

bool holdsFile(const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because Qt lists links with no existing target, such as those of
    // deleted files, under that filter.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString link = QFile::symLinkTarget(fds.filePath(fd));
        // The kernel appends " (deleted)" to the link once the name is gone, which is the form
        // UnlinkWatch meets.
        if (link == target || link == target + QStringLiteral(" (deleted)"))
            return true;
    }
    return false;
}

struct UnlinkWatch::Private
{
    QString path;
    int fd = -1;
    std::atomic<bool> stop {false};
    std::atomic<bool> seen {false};
    std::atomic<bool> held {false};
    std::thread thread;
};

UnlinkWatch::UnlinkWatch(const QString &path)
    : d(new Private)
{
    d->path = QFileInfo(path).absoluteFilePath();
    d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_DELETE_SELF comes once the last descriptor is closed, too late to catch a file still
    // held; IN_ATTRIB reports the link count change at the unlink itself. If the watch cannot be
    // set up, no thread starts and seen() times out with false.
    if (d->fd < 0 || inotify_add_watch(d->fd, QFile::encodeName(d->path).constData(), IN_ATTRIB | IN_DELETE_SELF) < 0)
        return;
    d->thread = std::thread([p = d] {
        char buffer[4096];
        while (!p->stop.load()) {
            // The 20 ms limit lets the loop notice the stop flag even when no event comes.
            pollfd pfd {p->fd, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0)
                continue;
            const ssize_t n = read(p->fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            // A link count change that left no name: the unlink itself.
            if (!QFileInfo::exists(p->path) && !p->seen.load()) {
                // The result is stored before the seen flag, so whoever reads seen as true also
                // reads the final held value.
                p->held.store(holdsFile(p->path));
                p->seen.store(true);
            }
        }
    });
}

UnlinkWatch::~UnlinkWatch()
{
    // The thread uses both the descriptor and the private data, so it is stopped and joined before
    // either is released.
    d->stop.store(true);
    if (d->thread.joinable())
        d->thread.join();
    if (d->fd >= 0)
        close(d->fd);
    delete d;
}

bool UnlinkWatch::seen(int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (!d->seen.load() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return d->seen.load();
}

bool UnlinkWatch::heldAtUnlink() const
{
    // Also false before the unlink was noticed, so wait for seen() first.
    return d->held.load();
}

} // namespace devtest
