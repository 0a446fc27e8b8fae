// A device file kept on another disk and linked back in its place
// (`mv cache <elsewhere>/; ln -s <elsewhere>/cache cache`), and a pipe in a
// device file's place.
//
// aLinkedFileIsReadAsTheFileItNames: the archive, the description, the index
// or the whole folder a link. The start lists the device, opening it settles
// nothing and finds its index usable, an export holds every document the
// index lists; then a re-read, an index rebuild, an import over the device or
// a new name the user gives it leaves it whole (the index lists exactly the
// documents of the archive).
// The file a link named is never written: it is as it was, and nothing was
// put beside it (SQLite's journal); the write put a regular file in the
// link's place, and a linked folder stays linked.
//
// aWriteOverALinkKilledAtEachRename: the same folders, a re-read and an import
// killed by strace at each rename they make in the folder (the copy that
// replaces a link among them); the next start leaves the folder as before
// or as after the write, whole, with nothing left over, and the linked file
// as it was.
//
// noOpenWaitsOnAPipe: a pipe in place of the archive (its sound copy in
// "cache.bak"), of "cache.bak", of the description (its sound copy in
// "device.json.bak") or of the index. The start, opening the device (to its
// look at the index's version) and each writer end within seconds, each in
// a process of its own, and the sound copy is kept (put back, or still
// there).
#include "R7FolderRecovery.h"
#include "R7KELExportArchiveThreaded.h"

#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"

#include <R7ProtMem.h>

#include <QElapsedTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace readouttest;
using namespace writertest;

namespace {

// What is linked: one of the device's files, or its whole folder.
enum class Linked { Archive, Description, Index, Folder };
const char *const kLinkedNames[] = { "the archive", "the description", "the index", "the whole folder" };
const char *const kLinkedFiles[] = { "cache", "device.json", "documents.db", nullptr };

// The user's new name of the device (the list's rename) is a write of the
// description, in this process.
enum class Writer { Reread, Rebuild, Import, Rename };
const char *const kWriterNames[] = { "a re-read", "an index rebuild", "an import over the device", "a new name" };
const QString kNewName = QStringLiteral("Nowa nazwa");

// The device's only folder given a new name, as the list's rename does;
// empty when it was, else what failed.
QString renameProblem(const QString &data)
{
    R7KELDiskCache cache;
    cache.setDataPath(data);
    const QList<R7KELDiskCacheItem> items = cache.query();
    if (items.size() != 1)
        return QStringLiteral("%1 devices listed").arg(items.size());
    R7KELDiskCacheItem item = items.first();
    item.name = kNewName;
    if (!cache.updateDeviceInfo(item))
        return QStringLiteral("the new name was not saved");
    R7KELDiskCache again;
    again.setDataPath(data);
    const QList<R7KELDiskCacheItem> after = again.query();
    return after.size() == 1 && after.first().name == kNewName ? QString()
                                                               : QStringLiteral("the new name is not read back");
}

// A copy of the served device's folder in a data folder of its own, with
// `linked` moved to another folder and linked back by its absolute path.
struct LinkedFolder
{
    Cache data;
    QTemporaryDir elsewhere;
    Linked linked = Linked::Archive;
    QString folder; // as the data folder names it
    QString moved; // the file (or folder) the link names
    QByteArray movedDigest; // of a linked file, before anything ran

    bool setUp(const QString &base, Linked what)
    {
        linked = what;
        folder = data.cacheRoot() + "/" + QFileInfo(base).fileName();
        if (!copyFolder(base, folder))
            return false;
        const QString file = what == Linked::Folder ? QString() : QString::fromLatin1(kLinkedFiles[int(what)]);
        const QString from = file.isEmpty() ? folder : folder + "/" + file;
        moved = elsewhere.filePath(QFileInfo(from).fileName());
        if (testkit::runProcess("mv", { from, moved }).exitCode != 0 || !QFile::link(moved, from))
            return false;
        movedDigest = file.isEmpty() ? QByteArray() : fileSha256(moved);
        data.cache.query();
        return true;
    }

    // Empty when the link is as the rule wants it: a linked folder stays
    // linked; a linked file stays a link until a write put a regular file
    // in its place. The file the link named is as it was, alone in its
    // folder (no journal, no part beside it).
    QString linkProblem(bool written) const
    {
        QStringList found;
        const QString path = linked == Linked::Folder ? folder : folder + "/" + kLinkedFiles[int(linked)];
        const QFileInfo info(path);
        if (linked == Linked::Folder || !written) {
            if (!info.isSymLink() || info.symLinkTarget() != moved)
                found << QStringLiteral("no longer the link to ") + moved;
        } else if (info.isSymLink() || !info.isFile()) {
            found << QStringLiteral("%1 is no regular file after the write").arg(info.fileName());
        }
        if (linked != Linked::Folder && fileSha256(moved) != movedDigest)
            found << QStringLiteral("the linked file changed");
        const QStringList beside
            = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (beside != QStringList { QFileInfo(moved).fileName() })
            found << "beside the linked file: " + listed(beside);
        return found.join("; ");
    }

    // Empty when the folder is whole: the archive reads (python's zipfile
    // and the cache's own reader), the index lists exactly its documents,
    // `expected` of them (any number when 0), nothing besides the three
    // files is left in it, and a scan lists the device.
    QString wholeProblem(int expected) const
    {
        QStringList found;
        const QString archive = archiveProblem(folder);
        R7CacheArchive reader;
        if (!archive.isEmpty())
            found << "archive: " + archive;
        else if (!reader.open(folder + "/cache"))
            found << QStringLiteral("the cache's reader does not open the archive");
        const QStringList listed = indexedDocuments(folder);
        const QStringList held = archiveDocuments(folder);
        if (listed != held || (expected > 0 && listed.size() != expected))
            found << QStringLiteral("the index lists %1 documents, the archive holds %2, %3 expected")
                         .arg(listed.size())
                         .arg(held.size())
                         .arg(expected);
        const QStringList left
            = filesIn(folder).filter(QRegularExpression("^(?!(cache|device\\.json|documents\\.db)$)"));
        if (!left.isEmpty())
            found << "left in the folder: " + left.join(", ");
        R7KELDiskCache fresh;
        fresh.setDataPath(data.dir.path());
        const QList<R7KELDiskCacheItem> items = fresh.query();
        if (items.size() != 1 || items.first().path != folder)
            found << QStringLiteral("a scan lists %1 devices").arg(items.size());
        return found.join("; ");
    }
};

// Opening the device as the main window does before it reads the index:
// empty when nothing is left unsettled and the index is usable.
QString openingProblem(const QString &folder)
{
    QString message;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(folder, &message);
    if (outcome != R7FolderRecovery::Outcome::Clean)
        return QStringLiteral("opening gave %1: %2").arg(int(outcome)).arg(message);
    if (R7ProtMem::versionCheck(folder, &message) != R7ProtMem::VersionCheck::Usable)
        return "the index is not usable: " + message;
    return QString();
}

// An export of the folder, by the export worker run in this thread: empty
// when it succeeded and holds the description and every document the index
// lists.
QString exportProblem(const QString &folder, const QString &target)
{
    R7KELExportArchiveThreaded exporter;
    exporter.setSourcePath(folder);
    exporter.setTargetPath(target);
    bool ok = false;
    QString said = QStringLiteral("no result");
    QObject::connect(&exporter, &R7KELExportArchiveThreaded::ready, [&](bool status, const QString &message) {
        ok = status;
        said = message;
    });
    exporter.onStartup();
    if (!ok)
        return "the export failed: " + said;
    R7CacheArchive archive;
    const bool described = archive.open(target) && archive.contains(QStringLiteral("device.json"));
    // archiveDocuments reads "<folder>/cache".
    const QString exported = QFileInfo(target).absolutePath() + "/exported";
    if (!QDir().mkpath(exported) || !QFile::copy(target, exported + "/cache"))
        return QStringLiteral("the export could not be copied aside");
    const QStringList documents = archiveDocuments(exported);
    if (!described || documents != indexedDocuments(folder))
        return QStringLiteral("the export holds %1 documents%2, the index lists %3")
            .arg(documents.size())
            .arg(described ? "" : " and no description")
            .arg(indexedDocuments(folder).size());
    return QString();
}

// What a device file in a pipe's place is, and the sound file beside it.
enum class Pipe { Archive, ArchiveBackup, Description, Index };
const char *const kPipeNames[] = { "the archive (its copy in cache.bak)", "cache.bak (beside the archive)",
    "the description (its copy in device.json.bak)", "the index" };
const char *const kPipeFiles[] = { "cache", "cache.bak", "device.json", "documents.db" };

enum class Step { Start, Opening, Rebuild, Reread, Import };
const char *const kStepNames[] = { "the start", "opening", "the rebuild", "a re-read", "an import" };

} // namespace

Q_DECLARE_METATYPE(syscalltrace::FolderStep)

class LinkedFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aLinkedFileIsReadAsTheFileItNames_data();
    void aLinkedFileIsReadAsTheFileItNames();
    void aWriteOverALinkKilledAtEachRename_data();
    void aWriteOverALinkKilledAtEachRename();
    void noOpenWaitsOnAPipe_data();
    void noOpenWaitsOnAPipe();

private:
    QString program(Writer writer) const
    {
        return testkit::buildProgram(writer == Writer::Reread ? "readout_runner" : "sideload_runner");
    }
    QStringList writerArgs(Writer writer, const Cache &data, const QString &folder) const
    {
        switch (writer) {
        case Writer::Reread:
            return { data.dir.path(), writeItem(data.dir.filePath("item.json"), m_item), folder,
                QString::number(m_device.sim->volume) };
        case Writer::Import:
            return { data.dir.path(), "1", m_export,
                writeItem(data.dir.filePath("export.json"), itemOf(*m_device.sim->builder)) };
        case Writer::Rebuild:
        case Writer::Rename:
            break;
        }
        return { data.dir.path(), "0", folder };
    }
    // The documents the folder's index lists after the writer.
    int expectedAfter(Writer writer) const
    {
        return writer == Writer::Import ? m_imported : m_documents + (writer == Writer::Reread ? 4 : 0);
    }
    // Runs the writer on the folder: empty when it succeeded, else what it said.
    QString write(Writer writer, const Cache &data, const QString &folder) const
    {
        if (writer == Writer::Rename)
            return renameProblem(data.dir.path());
        const testkit::ProcessResult r = testkit::runProcess(program(writer), writerArgs(writer, data, folder));
        qInfo("%s: exit %d, \"%s\"", QTest::currentDataTag(), r.exitCode, qPrintable(outputOf(r)));
        return succeeded(writer, r) ? QString() : QStringLiteral("ended with %1: %2").arg(r.exitCode).arg(outputOf(r));
    }
    // A writer's result: the helper ended with success.
    static bool succeeded(Writer writer, const testkit::ProcessResult &r)
    {
        const QString out = QString::fromUtf8(r.out).trimmed();
        return r.exitCode == 0 && (writer != Writer::Reread || out.section(' ', 0, 0) == "0");
    }

    ServedDevice m_device;
    R7KELDiskCacheItem m_item;
    QString m_base; // the device's folder, kept aside
    QString m_export; // an export of the device as it was read
    int m_documents = 0; // the documents its index lists
    int m_imported = 0; // and after the import of its export
};

void LinkedFilesTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
    const PhaseRun first = m_device.readOnce();
    QCOMPARE(first.result().status, 0);
    m_item = first.item;
    m_base = m_device.made->dir.filePath("base/") + QFileInfo(m_item.path).fileName();
    QVERIFY(copyFolder(m_item.path, m_base));
    m_documents = indexedDocuments(m_base).size();
    QVERIFY(m_documents > 0);
    m_export = m_device.made->source("export.zip");
    QVERIFY(QDir().mkpath(m_device.made->source(QString())) && m_device.sim->builder->writeExportZip(m_export));
    {
        Cache data;
        const QString folder = data.cacheRoot() + "/" + QFileInfo(m_base).fileName();
        QVERIFY(copyFolder(m_base, folder));
        const testkit::ProcessResult imported
            = testkit::runProcess(program(Writer::Import), writerArgs(Writer::Import, data, folder));
        QVERIFY2(succeeded(Writer::Import, imported), qPrintable(outputOf(imported)));
        m_imported = indexedDocuments(folder).size();
    }
    // A re-read finds four documents more.
    m_device.sim->advance(4);
}

void LinkedFilesTest::aLinkedFileIsReadAsTheFileItNames_data()
{
    QTest::addColumn<int>("linked");
    QTest::addColumn<int>("writer");
    for (int linked = 0; linked < 4; ++linked) {
        for (int writer = 0; writer < 4; ++writer)
            QTest::addRow("%s linked; %s", kLinkedNames[linked], kWriterNames[writer]) << linked << writer;
    }
}

void LinkedFilesTest::aLinkedFileIsReadAsTheFileItNames()
{
    QFETCH(int, linked);
    QFETCH(int, writer);
    LinkedFolder run;
    QVERIFY(run.setUp(m_base, Linked(linked)));
    QStringList found;
    const auto note = [&found](const QString &when, const QString &problem) {
        if (!problem.isEmpty())
            found << when + ": " + problem;
    };
    note("before any write", run.wholeProblem(m_documents));
    note("opening", openingProblem(run.folder));
    note("the export", exportProblem(run.folder, run.data.dir.filePath("out.zip")));
    note("before any write", run.linkProblem(false));

    note("the writer", write(Writer(writer), run.data, run.folder));
    note("after the write", run.wholeProblem(expectedAfter(Writer(writer))));
    // A new name writes the description alone.
    note("after the write", run.linkProblem(Writer(writer) != Writer::Rename || Linked(linked) == Linked::Description));
    if (Writer(writer) == Writer::Reread)
        note("after the re-read", checkFolder(run.folder, *m_device.sim, true));
    note("opening after the write", openingProblem(run.folder));
    for (const QString &finding : found)
        qInfo("finding: %s", qPrintable(finding));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 finding(s), each logged above").arg(found.size())));
}

void LinkedFilesTest::aWriteOverALinkKilledAtEachRename_data()
{
    QTest::addColumn<int>("linked");
    QTest::addColumn<int>("writer");
    QTest::addColumn<syscalltrace::FolderStep>("step");
    for (int linked = 0; linked < 4; ++linked) {
        for (const Writer writer : { Writer::Reread, Writer::Import }) {
            // Where the writer renames, recorded on a copy of its own.
            LinkedFolder recorded;
            QVERIFY(recorded.setUp(m_base, Linked(linked)));
            const QString log = recorded.data.dir.filePath("writer.strace");
            const testkit::ProcessResult r = syscalltrace::run(
                syscalltrace::recordingInto(log), program(writer), writerArgs(writer, recorded.data, recorded.folder));
            if (!succeeded(writer, r)) {
                // A row of its own, which fails: a writer that fails unkilled has no step to kill.
                syscalltrace::FolderStep failed;
                failed.name = outputOf(r);
                QTest::addRow("%s linked; %s, unkilled", kLinkedNames[linked], kWriterNames[int(writer)])
                    << linked << int(writer) << failed;
                continue;
            }
            int renames = 0;
            for (const syscalltrace::FolderStep &step : syscalltrace::renamesAndRemovals(log, recorded.folder)) {
                if (!step.call.startsWith("rename"))
                    continue;
                ++renames;
                QTest::addRow("%s linked; %s killed at its %s", kLinkedNames[linked], kWriterNames[int(writer)],
                    qPrintable(step.text))
                    << linked << int(writer) << step;
            }
            QVERIFY2(renames > 0, "no rename recorded");
        }
    }
}

void LinkedFilesTest::aWriteOverALinkKilledAtEachRename()
{
    QFETCH(int, linked);
    QFETCH(int, writer);
    QFETCH(syscalltrace::FolderStep, step);
    if (step.calls.isEmpty())
        QFAIL(qPrintable("the writer failed without a kill: " + step.name));
    LinkedFolder run;
    QVERIFY(run.setUp(m_base, Linked(linked)));
    const QStringList before = indexedDocuments(run.folder);
    // strace watches the file a path it is given names when that path is a
    // link: the rename of the linked file's name is found by its number.
    const bool linkedName = Linked(linked) != Linked::Folder && step.name == kLinkedFiles[linked];
    const testkit::ProcessResult killed
        = syscalltrace::run(linkedName ? syscalltrace::killedAtCall(step.call, step.ordinal) : step.killed(run.folder),
            program(Writer(writer)), writerArgs(Writer(writer), run.data, run.folder));
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    const bool linkReplaced
        = Linked(linked) != Linked::Folder && !QFileInfo(run.folder + "/" + kLinkedFiles[linked]).isSymLink();

    const NextStart start = NextStart::of(run.data.dir.path());
    const QStringList listed = indexedDocuments(run.folder);
    const bool asBefore = listed == before;
    const QString whole = run.wholeProblem(0);
    // A linked file is still a link, or the write's copy replaced it.
    const QString link = run.linkProblem(linkReplaced);
    qInfo("%s: the start said %s; %lld documents listed (%s)%s%s", QTest::currentDataTag(),
        qPrintable(start.saidText()), qint64(listed.size()), asBefore ? "as before" : "after",
        qPrintable(whole.isEmpty() ? "" : "; " + whole), qPrintable(link.isEmpty() ? "" : "; " + link));
    QVERIFY(start.lists(run.folder));
    QCOMPARE(whole, QString());
    QCOMPARE(link, QString());
    QVERIFY2(asBefore || listed.size() == expectedAfter(Writer(writer)), qPrintable(listed.join(", ")));
}

void LinkedFilesTest::noOpenWaitsOnAPipe_data()
{
    QTest::addColumn<int>("pipe");
    QTest::addColumn<int>("step");
    for (int pipe = 0; pipe < 4; ++pipe) {
        for (int step = 0; step < 5; ++step)
            QTest::addRow("a pipe in place of %s; %s", kPipeNames[pipe], kStepNames[step]) << pipe << step;
    }
}

void LinkedFilesTest::noOpenWaitsOnAPipe()
{
    QFETCH(int, pipe);
    QFETCH(int, step);
    Cache data;
    const QString folder = data.cacheRoot() + "/" + QFileInfo(m_base).fileName();
    QVERIFY(copyFolder(m_base, folder));
    const QString file = folder + "/" + kPipeFiles[pipe];
    // The sound file the pipe stands beside.
    if (Pipe(pipe) == Pipe::Archive || Pipe(pipe) == Pipe::Description) {
        QVERIFY(QFile::rename(file, file + ".bak"));
    } else if (Pipe(pipe) == Pipe::Index) {
        QVERIFY(QFile::remove(file));
    }
    QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0644) == 0);

    QString program;
    QStringList args;
    switch (Step(step)) {
    case Step::Start:
        program = testkit::buildProgram("scan_runner");
        args = QStringList { data.dir.path() };
        break;
    case Step::Opening:
        program = testkit::buildProgram("settle_runner");
        args = QStringList { folder, "index" };
        break;
    case Step::Rebuild:
    case Step::Reread:
    case Step::Import: {
        const Writer writer = Step(step) == Step::Rebuild ? Writer::Rebuild
            : Step(step) == Step::Reread                  ? Writer::Reread
                                                          : Writer::Import;
        program = this->program(writer);
        args = writerArgs(writer, data, folder);
        break;
    }
    }
    QElapsedTimer timer;
    timer.start();
    // runProcess gives up on a program that runs past a minute (exit -1):
    // only a hang takes that long.
    const testkit::ProcessResult r = testkit::runProcess(program, args);
    const qint64 ms = timer.elapsed();
    qInfo("%s: exit %d after %lld ms: %s; the folder holds %s", QTest::currentDataTag(), r.exitCode, ms,
        qPrintable(outputOf(r).left(300)), qPrintable(listed(filesIn(folder))));
    QVERIFY2(r.exitCode >= 0, "it did not end within a minute, or crashed");
    // The sound copy kept: in its place again, or where it was (a pipe is
    // never read here: python would wait on it).
    QStringList lost;
    const QStringList base = archiveDocuments(m_base);
    const auto holdsBase = [&base](const QString &archive) {
        if (!QFileInfo(archive).isFile())
            return false;
        QStringList names;
        for (const QString &name : sideloadtest::zipEntries(archive))
            names << name.toUpper();
        for (const QString &doc : base) {
            if (!names.contains(doc))
                return false;
        }
        return true;
    };
    if (!holdsBase(folder + "/cache") && !holdsBase(folder + "/cache.bak"))
        lost << "no archive there holds every document the device held";
    // A writer may have written the description anew: one that reads is
    // there (never waited on: the judgement does not).
    if (Pipe(pipe) == Pipe::Description && !R7DeviceFileCheck::folderDescription(folder).sound())
        lost << "no sound description there";
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join("; ")));
}

QTEST_GUILESS_MAIN(LinkedFilesTest)
#include "tst_linkedfiles.moc"
