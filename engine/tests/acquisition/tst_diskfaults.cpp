// A full disk (ENOSPC) and an I/O error (EIO) at one call of a writer of a
// device folder, made by strace in the helper process that runs the writer:
// a re-read of a known device that moved on, an import over a known device
// and an index rebuild. Whichever write, sync, rename or removal fails, the
// writer reports it (unless the call came after its commit), and the folder
// holds what it held before or, whole, what the write made: the index lists
// exactly the journal documents of an archive that opens. Nothing is left
// over but a write mark for the next start, and the next start leaves the
// folder so, with nothing left over at all.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "R7CacheArchive.h"

#include "Files.h"
#include "LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Writer { Reread, Import, Rebuild };

// A known device's folder and the helper program's command that writes it.
// The re-read finds the device four documents further; the import brings six
// documents more than the folder holds, so that what the folder held before
// and what the write makes are told apart by their document lists.
struct WriterRun
{
    Cache data;
    std::unique_ptr<SimDevice> sim;
    QString folder;
    QString program;
    QStringList args;

    bool setUp(Writer w)
    {
        if (w == Writer::Reread) {
            sim = std::make_unique<SimDevice>();
            if (!sim->start(Front::Udp))
                return false;
            const R7KELDiskCacheItem item = itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType());
            const PhaseRun first = runPhase(data.phase2(item).get(), true);
            if (first.result().status != 0)
                return false;
            folder = first.item.path;
            sim->advance(4);
            program = testkit::buildProgram("readout_runner");
            args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), first.item), folder,
                                 QString::number(sim->volume) };
            return true;
        }
        const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
        folder = data.addDevice(known, true);
        if (folder.isEmpty())
            return false;
        program = testkit::buildProgram("sideload_runner");
        if (w == Writer::Import) {
            const testkit::DeviceBuilder exported(sideloadtest::volumeDevice(1, 36, testkit::MediumFiles::Medium));
            const QString zip = data.source("export.zip");
            if (!QDir().mkpath(data.source(QString())) || !exported.writeExportZip(zip))
                return false;
            args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(exported)) };
        } else {
            args = QStringList { data.dir.path(), "0", folder };
        }
        return true;
    }
};

// What a folder holds, as far as the checks below compare it.
struct FolderState
{
    QStringList indexed;
    QStringList archived;
    QString digest; // of "cache" and "device.json"
    bool archiveOpens = false;
    bool described = false;

    // Read from a copy of the folder: SQLite plays a journal left beside the
    // index back when it opens it, which must be left to the next start.
    static FolderState of(const QString &original)
    {
        FolderState s;
        QTemporaryDir copy;
        const QString folder = copy.path();
        for (const QFileInfo &file : QDir(original).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!QFile::copy(file.filePath(), copy.filePath(file.fileName())))
                return s;
        }
        s.indexed = indexedDocuments(folder);
        s.archived = archiveDocuments(folder);
        s.digest = folderDigest(folder).split('\n').filter(QRegularExpression("^(cache|device\\.json) ")).join('\n');
        R7CacheArchive archive;
        s.archiveOpens = archive.open(folder + "/cache");
        QJsonObject json;
        s.described = R7KELDiskCache::loadJson(folder + "/device.json", json);
        return s;
    }
    QString summary() const
    {
        return QStringLiteral("%1 documents in the index, %2 in the archive%3%4")
            .arg(indexed.size())
            .arg(archived.size())
            .arg(archiveOpens ? QString() : QStringLiteral(" (does not open)"))
            .arg(described ? QString() : QStringLiteral(", no description"));
    }
};

// As before the write, or whole after it (`after`: the documents a run
// without the fault left); the empty text, else what is wrong.
QString judge(const FolderState &now, const FolderState &before, const QStringList &after, bool wantAfter)
{
    const bool asBefore = now.indexed == before.indexed && now.digest == before.digest;
    const bool whole = now.archiveOpens && now.described && now.indexed == now.archived && now.indexed == after;
    if (wantAfter ? whole : (asBefore || whole))
        return QString();
    return (wantAfter ? QStringLiteral("not whole after the write: ") : QStringLiteral("neither as before nor whole: "))
        + now.summary() + QStringLiteral("; before %1 indexed, after the write %2")
                              .arg(before.indexed.size())
                              .arg(after.size());
}

// The call strace fails: among the `call`s of one thread, the `nth` (from
// 1), as strace counts them, which is only the calls on the path given to
// -P when there is one.
struct Target
{
    int nth = 0;
    QString error; // why the recording gives no such call
};

// In a recording (recordingInto), the `pick`-th (from 1; from the end when
// negative) call of `call` on a file of `folder` whose name `file` matches.
// With `filtered`, strace counts only the calls on that file (-P), else every
// `call` of the thread. strace counts each thread on its own, so the call
// must be the only one of its number in every thread: when another thread
// makes as many, the next such call that no other thread reaches is taken.
Target targetIn(const QString &log, const QString &call, const QString &folder, const QRegularExpression &file,
                bool filtered, int pick)
{
    Target t;
    struct Matching
    {
        QString thread;
        int nth;
    };
    QHash<QString, int> counts; // thread -> its calls of `call` that strace counts
    QVector<Matching> matching;
    for (const syscalltrace::Call &c : syscalltrace::calls(log)) {
        if (c.name != call)
            continue;
        const QStringList paths = c.descriptor.isEmpty() ? c.paths : c.paths + QStringList { c.descriptor };
        const bool hit = std::any_of(paths.cbegin(), paths.cend(), [&](const QString &path) {
            return path.startsWith(folder + '/') && file.match(path.section('/', -1)).hasMatch();
        });
        if (filtered && !hit)
            continue;
        const int n = ++counts[c.thread];
        if (hit)
            matching << Matching { c.thread, n };
    }
    const int from = pick > 0 ? pick - 1 : matching.size() + pick;
    if (from < 0 || from >= matching.size()) {
        t.error = QStringLiteral("%1 such calls, not call %2").arg(matching.size()).arg(pick);
        return t;
    }
    // That call, or the next one strace can single out.
    for (int at = from; at < matching.size(); ++at) {
        const Matching &c = matching.at(at);
        bool alone = true;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            alone = alone && (it.key() == c.thread || it.value() < c.nth);
        if (alone) {
            t.nth = c.nth;
            return t;
        }
    }
    t.error = QStringLiteral("from call %1 on, each number is reached by more than one thread").arg(pick);
    return t;
}

} // namespace

class DiskFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneCallFails_data();
    void oneCallFails();
};

void DiskFaultsTest::initTestCase()
{
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
             "strace cannot trace here (ptrace refused?)");
}

void DiskFaultsTest::oneCallFails_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("call"); // one system call: strace counts each on its own
    // The name in the device folder, given to strace's -P; or a pattern (it
    // holds a backslash) of a name not known before the run, without -P.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pick"); // which of those calls in a recorded run: from 1, or from the end (-1 last)
    QTest::addColumn<QString>("error");
    // The call comes after the write committed: success is right then, and
    // only with what the write made.
    QTest::addColumn<bool>("afterCommit");
    const int reread = int(Writer::Reread);
    const int import = int(Writer::Import);
    const int rebuild = int(Writer::Rebuild);
    const QString journal = "documents.db-journal";
    const QString temporary = "device\\.json\\.\\w{6}";

    // The re-read's index takes the rows on the writer's thread, which
    // writes the pages they change to the journal as it goes; the commit
    // (the readout's own thread) syncs the journal, writes and syncs the
    // index, then removes the journal.
    QTest::newRow("re-read, ENOSPC at an early write of the journal (the inserts)")
        << reread << "pwrite64" << journal << 12 << "ENOSPC" << false;
    QTest::newRow("re-read, EIO at a late write of the journal (the inserts)")
        << reread << "pwrite64" << journal << 80 << "EIO" << false;
    QTest::newRow("re-read, ENOSPC at a write of the index (the commit)")
        << reread << "pwrite64" << "documents.db" << 5 << "ENOSPC" << false;
    QTest::newRow("re-read, EIO at the journal's first sync")
        << reread << "fdatasync" << journal << 1 << "EIO" << false;
    QTest::newRow("re-read, EIO at the index's sync")
        << reread << "fdatasync" << "documents.db" << 1 << "EIO" << false;
    QTest::newRow("re-read, EIO at the removal of the journal")
        << reread << "unlink" << journal << -1 << "EIO" << false;
    QTest::newRow("re-read, ENOSPC at a write of the backup of the archive")
        << reread << "write" << "cache.bak.part" << 1 << "ENOSPC" << false;
    QTest::newRow("re-read, ENOSPC at a write of a new entry of the archive")
        << reread << "pwrite64" << "cache" << 5 << "ENOSPC" << false;
    QTest::newRow("re-read, EIO at the archive's sync")
        << reread << "fdatasync" << "cache" << 1 << "EIO" << false;
    QTest::newRow("re-read, EIO at the rename of the description (after the commit)")
        << reread << "rename" << temporary << 1 << "EIO" << true;
    QTest::newRow("re-read, EIO at the removal of the archive's backup (after the commit)")
        << reread << "unlink" << "cache.bak" << -1 << "EIO" << true;

    // The import copies the archive through "cache.part", then builds a new
    // index: its schema in a transaction of its own, then every document in
    // one more. The rebuild makes the index the same way.
    QTest::newRow("import, ENOSPC at the write of the copied archive")
        << import << "write" << "cache.part" << 1 << "ENOSPC" << false;
    QTest::newRow("import, EIO at the rename of the copied archive")
        << import << "rename" << "cache.part" << 1 << "EIO" << false;
    QTest::newRow("import, ENOSPC at a write of the new index's journal")
        << import << "pwrite64" << journal << 40 << "ENOSPC" << false;
    QTest::newRow("import, ENOSPC at a write of the new index (the commit)")
        << import << "pwrite64" << "documents.db" << -20 << "ENOSPC" << false;
    QTest::newRow("import, EIO at the new index's sync (the commit)")
        << import << "fdatasync" << "documents.db" << -1 << "EIO" << false;
    QTest::newRow("import, EIO at the removal of the new index's journal (the commit)")
        << import << "unlink" << journal << -1 << "EIO" << false;
    QTest::newRow("import, EIO at the removal of the old index's backup (after the commit)")
        << import << "unlink" << "documents.db.bak" << 1 << "EIO" << true;

    QTest::newRow("index rebuild, ENOSPC at a write of the new index's journal")
        << rebuild << "pwrite64" << journal << 100 << "ENOSPC" << false;
    QTest::newRow("index rebuild, EIO at the journal's last sync (the commit)")
        << rebuild << "fdatasync" << journal << -1 << "EIO" << false;
    QTest::newRow("index rebuild, ENOSPC at a write of the new index (the commit)")
        << rebuild << "pwrite64" << "documents.db" << -1 << "ENOSPC" << false;
    QTest::newRow("index rebuild, EIO at the removal of the new index's journal (the commit)")
        << rebuild << "unlink" << journal << -1 << "EIO" << false;
    QTest::newRow("index rebuild, EIO at the rename of the description (after the commit)")
        << rebuild << "rename" << temporary << 1 << "EIO" << true;
}

void DiskFaultsTest::oneCallFails()
{
    QFETCH(int, writer);
    QFETCH(QString, call);
    QFETCH(QString, file);
    QFETCH(int, pick);
    QFETCH(QString, error);
    QFETCH(bool, afterCommit);
    const Writer w = Writer(writer);
    const bool filtered = !file.contains('\\');
    const QRegularExpression name(QRegularExpression::anchoredPattern(file));

    // A run without the fault: which call to fail, and what the write makes.
    Target target;
    QStringList after;
    {
        WriterRun recorded;
        QVERIFY(recorded.setUp(w));
        const QString log = recorded.data.dir.filePath("trace.log");
        const testkit::ProcessResult r = syscalltrace::run(syscalltrace::recordingInto(log), recorded.program,
                                                           recorded.args);
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        after = indexedDocuments(recorded.folder);
        QCOMPARE(after, archiveDocuments(recorded.folder));
        target = targetIn(log, call, recorded.folder, name, filtered, pick);
        QVERIFY2(target.error.isEmpty(), qPrintable(target.error));
    }

    WriterRun run;
    QVERIFY(run.setUp(w));
    const QString root = run.data.cacheRoot();
    const FolderState before = FolderState::of(run.folder);
    QVERIFY(before.archiveOpens && before.described);
    QCOMPARE(before.indexed, before.archived);
    QVERIFY(before.indexed != after || w == Writer::Rebuild);
    QStringList strace { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                         "inject=" + call + ":error=" + error + ":when=" + QString::number(target.nth) };
    if (filtered)
        strace << "-P" << run.folder + "/" + file;
    const testkit::ProcessResult r = syscalltrace::run(strace, run.program, run.args);
    const QString out = QString::fromUtf8(r.out).trimmed();
    const bool readout = w == Writer::Reread;
    // readout_runner: "<status> <message>", exit status the status;
    // sideload_runner: the errors, exit status 1.
    const bool succeeded = r.exitCode == 0;
    const QString message = readout ? out.section(' ', 1) : out;
    const FolderState done = FolderState::of(run.folder);
    const QStringList left = strayFiles(root);

    // Started again.
    testkit::LogCapture log(4);
    R7KELDiskCache cache;
    cache.setDataPath(run.data.dir.path());
    const QList<R7KELDiskCacheItem> items = cache.query();
    const FolderState started = FolderState::of(run.folder);
    const QStringList leftAfterStart = strayFiles(root);
    const QStringList said = log.messages().filter(QRegularExpression("^(Undoing|Finishing|Leaving) "));

    qInfo("%s: exit %d, \"%s\"; %s; left: %s. After the start: %s; left: %s%s", QTest::currentDataTag(), r.exitCode,
          qPrintable(out), qPrintable(done.summary()), qPrintable(left.isEmpty() ? "nothing" : left.join(", ")),
          qPrintable(started.summary()),
          qPrintable(leftAfterStart.isEmpty() ? "nothing" : leftAfterStart.join(", ")),
          qPrintable(said.isEmpty() ? QString() : "; log: " + said.join(" | ")));

    // The fault is reported, with the full disk named where the index could
    // not take its rows.
    QVERIFY2(r.exitCode >= 0, qPrintable("crashed or ran past a minute: " + QString::fromUtf8(r.err)));
    if (!afterCommit)
        QVERIFY2(!succeeded, "the run reported success");
    if (!succeeded) {
        if (readout)
            QVERIFY2(out.section(' ', 0, 0) == QString::number(r.exitCode) && !message.isEmpty(), qPrintable(out));
        else
            QVERIFY2(r.exitCode == 1 && !message.isEmpty(), qPrintable(out));
    }
    // As before, or whole after the write; after a success only the latter.
    const QString verdict = judge(done, before, after, succeeded);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
    // Nothing left over but what a write mark tells the next start to settle.
    const QString mark = QDir(root).relativeFilePath(run.folder + "/writing");
    QVERIFY2(left.isEmpty() || left.contains(mark), qPrintable("left without a write mark: " + left.join(", ")));

    // The next start keeps the folder as it was (or settles it, where the
    // mark says how), and clears the rest.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().path, run.folder);
    const QString kept = judge(started, before, after, succeeded);
    QVERIFY2(kept.isEmpty(), qPrintable("after the start: " + kept));
    if (left.isEmpty()) {
        QCOMPARE(started.indexed, done.indexed);
        QCOMPARE(started.digest, done.digest);
    }
    QCOMPARE(leftAfterStart, QStringList());
    // A mark left is settled by name, once; without one there is nothing to settle.
    if (left.contains(mark)) {
        const QString writerName = readout ? "readout" : w == Writer::Import ? "archive import" : "index rebuild";
        QVERIFY2(said.size() == 1 && said.first().contains(" the cut-off " + writerName + " in "),
                 qPrintable(said.join('\n')));
    } else {
        QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
    }

    // A full disk is named as such, whichever write found it.
    if (error == "ENOSPC")
        QVERIFY2(message.contains("brak miejsca na dysku", Qt::CaseInsensitive), qPrintable(message));
}

QTEST_GUILESS_MAIN(DiskFaultsTest)
#include "tst_diskfaults.moc"
