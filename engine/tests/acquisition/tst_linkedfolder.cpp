// A device folder moved to another disk and linked back
// (`mv <data>/cache/<uuid> <elsewhere>/; ln -s <elsewhere>/<uuid> <data>/cache/<uuid>`)
// is written like any other: a re-read, an import over the device, an index
// rebuild and a folder load each hold the lock of the folder the link names,
// write it there and leave it whole, with the link as it was. A re-read of
// it killed at its archive's sync is settled by the next start, through the
// link, and the device reads again afterwards.
//
// The lock itself, made to fail by strace: on a file system that keeps no
// locks (ENOLCK, EOPNOTSUPP) the write goes on without one, and the start
// that settles a cut-off write says so in its log; a lock that fails for any
// other reason refuses the write, names the system's reason and leaves every
// file as it was.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "R7CacheArchive.h"
#include "R7FolderWriteMark.h"

#include "Files.h"
#include "LogCapture.h"

#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Writer { Reread, Import, Rebuild, FolderLoad };

const char *writerName(Writer w)
{
    switch (w) {
    case Writer::Reread:
        return "re-read";
    case Writer::Import:
        return "import";
    case Writer::Rebuild:
        return "index rebuild";
    case Writer::FolderLoad:
        return "folder load";
    }
    return "?";
}

// Empty when python's zipfile reads the archive's directory and every entry
// back with its CRC, and the cache's own reader opens it; else what failed.
QString archiveAndReaderProblem(const QString &folder)
{
    const QString python = archiveProblem(folder);
    if (!python.isEmpty())
        return python;
    R7CacheArchive archive;
    return archive.open(folder + "/cache") ? QString() : QStringLiteral("the cache's reader does not open it");
}

// A known device whose folder was moved elsewhere and linked back (or left
// where it is), and the helper program's command that writes it. The re-read
// finds the device four documents further; the import and the folder load
// bring six documents more than the folder holds.
struct LinkedRun
{
    Cache data;
    QTemporaryDir elsewhere;
    std::unique_ptr<SimDevice> sim;
    Writer writer = Writer::Reread;
    bool linked = true;
    QString folder; // where the data folder names it: the link
    QString target; // where it lies: the folder the link names
    QString program;
    QStringList args;
    int expected = 0; // the journal documents the index lists after the write

    bool setUp(Writer w, bool link)
    {
        writer = w;
        linked = link;
        program = testkit::buildProgram(w == Writer::Reread ? "readout_runner" : "sideload_runner");
        if (w == Writer::Reread) {
            sim = std::make_unique<SimDevice>();
            if (!sim->start(Front::Udp))
                return false;
            const R7KELDiskCacheItem item = itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType());
            const PhaseRun first = runPhase(data.phase2(item).get(), true);
            if (first.result().status != 0)
                return false;
            folder = first.item.path;
            expected = indexedDocuments(folder).size() + 4;
            sim->advance(4);
            args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), first.item), folder,
                                 QString::number(sim->volume) };
        } else {
            const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
            folder = data.addDevice(known, true);
            if (folder.isEmpty() || !QDir().mkpath(data.source(QString())))
                return false;
            expected = indexedDocuments(folder).size();
            const testkit::DeviceBuilder newer(sideloadtest::volumeDevice(1, 36, testkit::MediumFiles::Medium));
            if (w == Writer::Import) {
                const QString zip = data.source("export.zip");
                if (!newer.writeExportZip(zip))
                    return false;
                args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(newer)) };
                expected = documentsOf(newer);
            } else if (w == Writer::FolderLoad) {
                const QString volume = data.source("vol1");
                if (!newer.writeTree(volume, testkit::VolumeFolder(1)))
                    return false;
                // The file the user picks in the volume's folder.
                args = QStringList { data.dir.path(), "2", volume + "/MEDIUM.DAT" };
                expected = documentsOf(newer);
            } else {
                args = QStringList { data.dir.path(), "0", folder };
            }
        }
        target = folder;
        if (linked) {
            // As the user moved it, linked back by its absolute path.
            target = elsewhere.filePath(QFileInfo(folder).fileName());
            if (testkit::runProcess("mv", { folder, target }).exitCode != 0 || !QFile::link(target, folder))
                return false;
        }
        data.cache.query();
        return expected > 0;
    }

    static int documentsOf(const testkit::DeviceBuilder &device)
    {
        int n = 0;
        for (const testkit::BuiltDocument &doc : device.documents())
            n += doc.volume == 1 && !doc.dropped;
        return n;
    }

    // The target's path as the kernel (and strace) names it.
    QString realPath(const QString &name) const { return QFileInfo(target + "/" + name).canonicalFilePath(); }

    // Empty when the link still names the same folder (or the folder was
    // never linked and is still a folder).
    QString linkProblem() const
    {
        const QFileInfo info(folder);
        if (!linked)
            return info.isDir() && !info.isSymLink() ? QString() : QStringLiteral("the folder is no longer a folder");
        if (!info.isSymLink())
            return QStringLiteral("the link is gone (%1)").arg(info.exists() ? "a folder in its place" : "nothing");
        if (info.symLinkTarget() != target)
            return "the link names " + info.symLinkTarget();
        if (!QFileInfo(target).isDir())
            return QStringLiteral("the folder the link names is gone");
        return QString();
    }

    // What the data folder and the other disk hold besides the device's
    // three files and the link: strayFiles() does not follow the link.
    QStringList leftOver() const
    {
        QStringList left = strayFiles(data.cacheRoot());
        const QString name = QFileInfo(folder).fileName();
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        for (const QString &entry : QDir(data.cacheRoot()).entryList(all)) {
            if (entry != name)
                left << "cache/" + entry;
        }
        if (linked) {
            for (const QString &entry : QDir(elsewhere.path()).entryList(all)) {
                if (entry != name)
                    left << "elsewhere/" + entry;
            }
        }
        const QStringList three { "cache", "device.json", "documents.db" };
        for (const QString &entry : QDir(target).entryList(all)) {
            if (!three.contains(entry))
                left << name + "/" + entry;
        }
        return left;
    }

    // Empty when the folder is whole after a write: the archive reads back,
    // the index lists exactly its journal documents (as many as the write
    // brings; a re-read's, every document the device holds), they lie in the
    // folder the link names, nothing is left over, the link is as it was and
    // a fresh scan lists the device at the link's path.
    QString problems()
    {
        QStringList found;
        const QString link = linkProblem();
        if (!link.isEmpty())
            found << link;
        for (const char *name : { "cache", "device.json", "documents.db" }) {
            if (!QFileInfo(target + "/" + name).isFile())
                found << QStringLiteral("%1 missing in the folder the link names").arg(name);
        }
        const QString archive = archiveAndReaderProblem(folder);
        if (!archive.isEmpty())
            found << "archive: " + archive;
        const QStringList listed = indexedDocuments(folder);
        const QStringList held = archiveDocuments(folder);
        if (listed != held || listed.size() != expected)
            found << QStringLiteral("the index lists %1 documents, the archive holds %2, %3 expected")
                         .arg(listed.size())
                         .arg(held.size())
                         .arg(expected);
        if (writer == Writer::Reread) {
            const QString check = checkFolder(folder, *sim, true);
            if (!check.isEmpty())
                found << "readout check: " + check;
        }
        const QStringList left = leftOver();
        if (!left.isEmpty())
            found << "left: " + left.join(", ");
        R7KELDiskCache fresh;
        fresh.setDataPath(data.dir.path());
        const QList<R7KELDiskCacheItem> items = fresh.query();
        if (items.size() != 1 || items.first().path != folder)
            found << QStringLiteral("a scan lists %1 devices%2")
                         .arg(items.size())
                         .arg(items.isEmpty() ? QString() : ", first at " + items.first().path);
        return found.join('\n');
    }
};

// The helper's end: success, and the text it printed (a re-read's message
// without its status).
struct Outcome
{
    bool succeeded = false;
    QString message;

    static Outcome of(const LinkedRun &run, const testkit::ProcessResult &r)
    {
        const QString out = QString::fromUtf8(r.out).trimmed();
        if (run.writer == Writer::Reread)
            return { r.exitCode == 0 && out.section(' ', 0, 0) == "0", out.section(' ', 1) };
        return { r.exitCode == 0, out };
    }
};

// In a recording of flock calls (strace -y), whether an exclusive lock was
// taken on `path`.
bool lockedIn(const QString &log, const QString &path)
{
    for (const syscalltrace::Call &call : syscalltrace::calls(log)) {
        if (call.name == "flock" && call.descriptor == path && call.arguments.value(1).contains("LOCK_EX"))
            return true;
    }
    return false;
}

QStringList flockInjected(const QString &error)
{
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=" + error };
}

} // namespace

class LinkedFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWriterWritesThroughTheLink_data();
    void everyWriterWritesThroughTheLink();
    void cutOffRereadSettledThroughTheLink_data();
    void cutOffRereadSettledThroughTheLink();
    void lockMissingOrRefused_data();
    void lockMissingOrRefused();
};

void LinkedFolderTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
             "strace cannot trace here (ptrace refused?)");
}

void LinkedFolderTest::everyWriterWritesThroughTheLink_data()
{
    QTest::addColumn<int>("writer");
    QTest::newRow("re-read") << int(Writer::Reread);
    QTest::newRow("import over the known device") << int(Writer::Import);
    QTest::newRow("index rebuild") << int(Writer::Rebuild);
    QTest::newRow("folder load of a journal volume") << int(Writer::FolderLoad);
}

void LinkedFolderTest::everyWriterWritesThroughTheLink()
{
    QFETCH(int, writer);
    LinkedRun run;
    QVERIFY(run.setUp(Writer(writer), true));
    const QString log = run.data.dir.filePath("flock.log");
    const testkit::ProcessResult r = syscalltrace::run(
        { "-f", "-qq", "-y", "-o", log, "-e", "trace=flock" }, run.program, run.args);
    const Outcome outcome = Outcome::of(run, r);
    // The lock is taken on the folder itself, not skipped for the link.
    const bool locked = lockedIn(log, QFileInfo(run.target).canonicalFilePath());
    const QString problems = run.problems();
    qInfo("%s: exit %d, \"%s\"; %s; %s", QTest::currentDataTag(), r.exitCode,
          qPrintable(QString::fromUtf8(r.out).trimmed()), locked ? "locked the folder the link names" : "no lock seen",
          qPrintable(problems.isEmpty() ? QStringLiteral("whole") : problems));

    QVERIFY2(outcome.succeeded, qPrintable(QString::fromUtf8(r.out + r.err)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY2(locked, "no exclusive flock on the folder the link names");
}

void LinkedFolderTest::cutOffRereadSettledThroughTheLink_data()
{
    // Whether the start after the kill is another program's (scan_runner)
    // on a file system that keeps no locks; else this process's.
    QTest::addColumn<bool>("withoutLocks");
    QTest::newRow("the next start settles it") << false;
    QTest::newRow("the next start, on a file system that keeps no locks, settles it and says so") << true;
}

void LinkedFolderTest::cutOffRereadSettledThroughTheLink()
{
    QFETCH(bool, withoutLocks);
    LinkedRun run;
    QVERIFY(run.setUp(Writer::Reread, true));
    const QStringList listedBefore = indexedDocuments(run.folder);
    const QByteArray archiveBefore = fileSha256(run.target + "/cache");

    // strace names the files it is given by their real paths.
    const QString archive = run.realPath("cache");
    QVERIFY(!archive.isEmpty() && archive != run.folder + "/cache");
    const testkit::ProcessResult killed
        = syscalltrace::run(syscalltrace::killedAt("fsync,fdatasync", archive, 1), run.program, run.args);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + QString::fromUtf8(killed.out + killed.err)));
    // A cut-off write, in the folder the link names, whose new entries are
    // in the archive already.
    const QStringList cutOff = QDir(run.target).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(cutOff.contains(R7FolderWriteMark::fileName()) && cutOff.contains("cache.bak"),
             qPrintable(cutOff.join(", ")));
    QVERIFY(fileSha256(run.target + "/cache") != archiveBefore);
    QCOMPARE(run.linkProblem(), QString());

    // Started again.
    QStringList said;
    QString scanned;
    if (withoutLocks) {
        const testkit::ProcessResult scan = syscalltrace::run(
            flockInjected("ENOLCK"), testkit::buildProgram("scan_runner"), { run.data.dir.path() });
        QCOMPARE(scan.exitCode, 0);
        said = QString::fromUtf8(scan.err).split('\n', Qt::SkipEmptyParts);
        scanned = QString::fromUtf8(scan.out).trimmed().section(' ', 1);
    } else {
        testkit::LogCapture log(4);
        R7KELDiskCache cache;
        cache.setDataPath(run.data.dir.path());
        const QList<R7KELDiskCacheItem> items = cache.query();
        said = log.messages();
        scanned = items.size() == 1 ? items.first().path : QStringLiteral("%1 devices").arg(items.size());
    }
    const QStringList settled = said.filter(QRegularExpression("^(Undoing|Finishing|Leaving) "));
    const QStringList listed = indexedDocuments(run.folder);
    const QStringList held = archiveDocuments(run.folder);
    const bool asBefore = listed == listedBefore && fileSha256(run.target + "/cache") == archiveBefore;
    const bool whole = listed.size() == run.expected;
    const QString archiveAfter = archiveAndReaderProblem(run.folder);
    const QStringList left = run.leftOver();
    qInfo("%s: the start said: %s; %lld documents listed (%s), %lld in the archive%s; left: %s",
          QTest::currentDataTag(), qPrintable(settled.isEmpty() ? "nothing" : settled.join(" | ")),
          qint64(listed.size()), asBefore ? "as before" : whole ? "whole after" : "neither before nor after",
          qint64(held.size()), qPrintable(archiveAfter.isEmpty() ? QString() : " (" + archiveAfter + ")"),
          qPrintable(left.isEmpty() ? "nothing" : left.join(", ")));

    QCOMPARE(scanned, run.folder);
    // Named by the link's path, as the data folder lists it.
    const QString folder = QRegularExpression::escape(run.folder);
    const QRegularExpression settledHere("^(Undoing|Finishing) the cut-off readout in " + folder);
    QVERIFY2(settled.size() == 1 && settledHere.match(settled.first()).hasMatch(), qPrintable(said.join('\n')));
    if (withoutLocks) {
        const QRegularExpression noLocks("^The file system of " + folder + " keeps no locks \\("
                                         + QRegularExpression::escape(std::strerror(ENOLCK)) + "\\)");
        QVERIFY2(!said.filter(noLocks).isEmpty(), qPrintable(said.join('\n')));
    }
    QCOMPARE(archiveAfter, QString());
    QCOMPARE(listed, held);
    QVERIFY(asBefore || whole);
    QCOMPARE(left, QStringList());
    QCOMPARE(run.linkProblem(), QString());

    // Read again: every document of the device.
    const testkit::ProcessResult again = testkit::runProcess(run.program, run.args);
    const Outcome outcome = Outcome::of(run, again);
    const QString problems = run.problems();
    qInfo("%s: the re-read after it: \"%s\"; %s", QTest::currentDataTag(),
          qPrintable(QString::fromUtf8(again.out).trimmed()),
          qPrintable(problems.isEmpty() ? QStringLiteral("whole") : problems));
    QVERIFY2(outcome.succeeded, qPrintable(QString::fromUtf8(again.out + again.err)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void LinkedFolderTest::lockMissingOrRefused_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("error"); // every flock of the helper fails so
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<bool>("goesOn"); // the file system keeps no locks: the write goes on without one
    QTest::newRow("index rebuild of a linked folder, no locks (ENOLCK)")
        << int(Writer::Rebuild) << true << "ENOLCK" << ENOLCK << true;
    QTest::newRow("re-read of a folder, no locks (EOPNOTSUPP)")
        << int(Writer::Reread) << false << "EOPNOTSUPP" << EOPNOTSUPP << true;
    QTest::newRow("index rebuild of a folder, the lock fails (EINVAL)")
        << int(Writer::Rebuild) << false << "EINVAL" << EINVAL << false;
    QTest::newRow("re-read of a linked folder, the lock fails (EINVAL)")
        << int(Writer::Reread) << true << "EINVAL" << EINVAL << false;
}

void LinkedFolderTest::lockMissingOrRefused()
{
    QFETCH(int, writer);
    QFETCH(bool, linked);
    QFETCH(QString, error);
    QFETCH(int, errorNumber);
    QFETCH(bool, goesOn);
    LinkedRun run;
    QVERIFY(run.setUp(Writer(writer), linked));
    const QString everyFile = sideloadtest::everyFileDigest(run.target);

    const testkit::ProcessResult r = syscalltrace::run(flockInjected(error), run.program, run.args);
    const Outcome outcome = Outcome::of(run, r);
    const QString problems = goesOn ? run.problems() : QString();
    const bool unchanged = sideloadtest::everyFileDigest(run.target) == everyFile;
    qInfo("%s: %s exit %d, \"%s\"; %s", QTest::currentDataTag(), writerName(Writer(writer)), r.exitCode,
          qPrintable(QString::fromUtf8(r.out).trimmed()),
          goesOn ? qPrintable(problems.isEmpty() ? QStringLiteral("whole") : problems)
                 : unchanged ? "every file as before" : "files changed");
    QVERIFY2(r.exitCode >= 0, qPrintable("crashed: " + QString::fromUtf8(r.err)));

    if (goesOn) {
        QVERIFY2(outcome.succeeded, qPrintable(QString::fromUtf8(r.out + r.err)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        return;
    }
    // Refused, with the system's reason, before anything changed.
    const QString refusal = QStringLiteral("Nie można zablokować katalogu urządzenia do zapisu (%1). Katalog: %2")
                                .arg(QString::fromLocal8Bit(std::strerror(errorNumber)), run.folder);
    QVERIFY2(!outcome.succeeded, qPrintable(QString::fromUtf8(r.out)));
    QVERIFY2(outcome.message.contains(refusal), qPrintable(outcome.message));
    QVERIFY(unchanged);
    QCOMPARE(run.leftOver(), QStringList());
    QCOMPARE(run.linkProblem(), QString());
}

QTEST_GUILESS_MAIN(LinkedFolderTest)
#include "tst_linkedfolder.moc"
