#include "R7KELOpenArchiveThreaded.h"

#include "R7CacheArchive.h"
#include "R7Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>

namespace {

// The medium descriptions "<digits>/EJ0/<kind>.DAT" of every volume, in
// ascending volume order, each name once (its last copy).
std::vector<int> mediumEntries(const R7CacheArchive &archive, const QString &kind)
{
    const QString suffix = QStringLiteral("/EJ0/") + kind + QStringLiteral(".DAT");
    std::vector<std::pair<quint64, int>> found;
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        if (!name.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QString volume = name.left(name.size() - suffix.size());
        bool digits = !volume.isEmpty() && volume.size() <= 18;
        for (const QChar c : volume)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits && archive.indexOf(name) == i)
            found.emplace_back(volume.toULongLong(), i);
    }
    std::sort(found.begin(), found.end());
    std::vector<int> out;
    for (const auto &f : found)
        out.push_back(f.second);
    return out;
}

bool addMedia(const R7CacheArchive &archive, const QString &kind, R7KELArchiveTracker &tracker)
{
    bool any = false;
    for (int i : mediumEntries(archive, kind)) {
        const auto bytes = archive.read(i);
        if (!bytes)
            continue;
        const R7KELTravekDat medium(*bytes);
        if (medium.isValid()) {
            R7LOG(10) << "Found " << archive.entry(i).name << " on archive open ";
            tracker.addMedium(medium);
            any = true;
        } else {
            R7LOG(-10) << "Loading " << archive.entry(i).name << " failed with invalid MEDIUM.DAT format";
        }
    }
    return any;
}

} // namespace

void addArchiveMedia(const R7CacheArchive &archive, R7KELArchiveTracker &tracker)
{
    // "TRAVEK" only when no volume has a valid "MEDIUM".
    if (!addMedia(archive, QStringLiteral("MEDIUM"), tracker))
        addMedia(archive, QStringLiteral("TRAVEK"), tracker);
}

R7KELOpenArchiveThreaded::R7KELOpenArchiveThreaded(QObject *parent)
    : QObject(parent)
{
    registerAcquisitionMetaTypes();
}

void R7KELOpenArchiveThreaded::onStartup(QString path)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onStartup", Qt::QueuedConnection, Q_ARG(QString, path));
        return;
    }
    const QString file = QDir(path).absoluteFilePath(QStringLiteral("cache"));
    // Before the open: a write that lands in between makes the archive read
    // here look out of date, never the other way round.
    const R7ArchiveStamp stamp = R7ArchiveStamp::of(file);
    auto archive = std::make_shared<R7CacheArchive>();
    if (!archive->open(file)) {
        emit ready(false, R7KELArchiveTracker());
        return;
    }
    R7KELArchiveTracker tracker;
    addArchiveMedia(*archive, tracker);
    // From here on the GUI thread reads it.
    if (QCoreApplication::instance())
        archive->moveToThread(QCoreApplication::instance()->thread());
    tracker.setZip(std::move(archive), stamp);
    emit ready(true, tracker);
}
