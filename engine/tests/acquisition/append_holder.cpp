// Another copy of the program in the middle of a write of one device folder,
// for the tests of the copy that meets it:
//   append_holder FOLDER
// It takes the folder's lock, puts the write mark, backs the archive up and
// begins an append whose first entry (of a name nothing reads, larger than
// the writer keeps in memory) goes over the archive's old directory, as the
// entries of every append do. It prints "held" and waits for a line on
// standard input; then it finishes the write as a writer does (the archive
// closed and synced, the index's record of it committed, the backup and the
// mark gone) and prints "done". Killed instead, it leaves a cut-off write
// for the next start to undo.
#include "R7CacheArchive.h"
#include "R7DeviceFolderSteps.h"
#include "R7DiskSync.h"
#include "R7FolderLock.h"
#include "R7FolderWriteMark.h"
#include "R7IndexTransaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Past the writer's pending limit: the entry's bytes are in the file, over
// the old directory, before the program says it holds the folder.
constexpr int kEntryBytes = 3 << 19;

int say(const char *line, int status)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 100;
    const QString folder = args.at(1);
    const QString archive = QDir(folder).filePath(QStringLiteral("cache"));
    R7FolderLock lock;
    if (lock.tryLock(folder) != R7FolderLock::Result::Locked)
        return say("not locked", 2);
    R7FolderWriteMark mark;
    if (!mark.put(folder, R7FolderWriteMark::Writer::Readout, false) || !R7DeviceFolderSteps::backupArchive(folder))
        return say("no backup", 3);
    QByteArray entry(kEntryBytes, Qt::Uninitialized);
    QRandomGenerator random(20240601);
    for (char &c : entry)
        c = char(random.generate());
    R7CacheArchive::Writer writer;
    if (!writer.append(archive) || !writer.add(QStringLiteral("held-by-test"), entry, QDateTime::currentDateTimeUtc()))
        return say("no append", 4);
    say("held", 0);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 5;
    R7IndexTransaction index(folder);
    if (!writer.close(R7CacheArchive::Writer::Sync::ToDisk) || !index.index().OpenDB())
        return say("not finished", 6);
    index.start();
    if (!index.commit(archive))
        return say("not committed", 7);
    QFile::remove(QDir(folder).filePath(QStringLiteral("cache.bak")));
    R7DiskSync::syncFolder(folder);
    mark.clear();
    return say("done", 0);
}
