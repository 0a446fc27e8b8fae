// Test helper: runs the cache writer protocol on one device folder and kills
// itself with SIGKILL at a named step, as a readout or an import killed by the
// user or the system would stop.
//
//   cache_writer_protocol <folder> <step> <entries>
//
// Steps: after-backup, after-entries (half the entries appended, no
// directory yet), after-close, after-commit, restore-between (a failure after
// close restores the backups; killed between the two renames), none.
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>

namespace {

QString step;

void killAt(const char *name)
{
    if (step == QLatin1String(name)) {
        std::fflush(nullptr);
        std::raise(SIGKILL);
    }
}

bool backup(const QDir &dir, const QString &file)
{
    const QString part = dir.filePath(file + QStringLiteral(".bak.part"));
    QFile::remove(part);
    return QFile::copy(dir.filePath(file), part)
        && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(dir.filePath(file + QStringLiteral(".bak"))).constData())
        == 0;
}

bool restore(const QDir &dir, const QString &file)
{
    return ::rename(QFile::encodeName(dir.filePath(file + QStringLiteral(".bak"))).constData(),
                    QFile::encodeName(dir.filePath(file)).constData())
        == 0;
}

bool saveText(const QString &path, const QByteArray &text)
{
    QSaveFile save(path);
    return save.open(QIODevice::WriteOnly) && save.write(text) == text.size() && save.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QDir dir(args[1]);
    step = args[2];
    const int entries = args[3].toInt();

    R7KELDiskCache cache;
    R7KELDiskCache::BusyFolder busy = cache.markBusy(dir.absolutePath());
    if (!R7KELDiskCache::recoverFolder(dir.absolutePath(), true))
        return 3;
    if (!backup(dir, QStringLiteral("cache")) || !backup(dir, QStringLiteral("device.json")))
        return 4;
    killAt("after-backup");

    R7CacheArchive::Writer writer;
    if (!writer.append(dir.filePath(QStringLiteral("cache"))))
        return 5;
    const QDateTime time(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    for (int i = 0; i < entries; ++i) {
        if (i == entries / 2)
            killAt("after-entries");
        if (!writer.add(QStringLiteral("NEW/%1.BIN").arg(i), QByteArray(4000, char('a' + i % 26)), time))
            return 6;
    }
    if (!writer.close())
        return 7;
    killAt("after-close");
    // The new description, as the readout writes it at the end.
    QByteArray json;
    QFile old(dir.filePath(QStringLiteral("device.json")));
    if (old.open(QIODevice::ReadOnly))
        json = old.readAll().replace("\"pm\": false", "\"pm\": true");
    if (!saveText(dir.filePath(QStringLiteral("device.json")), json))
        return 8;
    if (step == QLatin1String("restore-between")) {
        // The index commit failed: both backups go back, each by one rename.
        if (!restore(dir, QStringLiteral("cache")))
            return 9;
        killAt("restore-between");
    }
    if (!saveText(dir.filePath(QStringLiteral("documents.db")), "committed index"))
        return 10;
    killAt("after-commit");
    QFile::remove(dir.filePath(QStringLiteral("cache.bak")));
    QFile::remove(dir.filePath(QStringLiteral("device.json.bak")));
    busy.release();
    return 0;
}
