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
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QTest>
#include <QUuid>

namespace devtest {

R7KelApp *app()
{
    return qobject_cast<R7KelApp *>(QCoreApplication::instance());
}

R7KELDiskCache *cache()
{
    return app() ? app()->diskCache() : nullptr;
}

QString cacheRoot()
{
    return QDir(app()->dataDirectory()).filePath(QStringLiteral("cache"));
}

void clearCache()
{
    QDir(cacheRoot()).removeRecursively();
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

QString writeBuiltDevice(const testkit::DeviceBuilder &device, bool indexed,
                         const std::function<void(R7KELDiskCacheItem &)> &edit)
{
    QDir().mkpath(cacheRoot());
    const QString folder = device.writeDeviceFolder(cacheRoot());
    if (folder.isEmpty())
        return QString();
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
    while (waiter->isVisible() && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    // The queued follow-ups of the completion.
    QCoreApplication::processEvents();
    return !waiter->isVisible();
}

} // namespace devtest
