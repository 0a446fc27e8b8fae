// Every device folder that a cut-off write leaves unsettled has a way out,
// and the text it is refused with names only that.
//
// A folder where nothing opens: a re-read killed at its archive's sync, then
// the archive cut short, its backup gone and the index overwritten. An
// import of an export of the device and a readout of the device each write
// over it and leave it whole: its three files, the archive whole by python's
// zipfile, the index listing exactly what it holds, nothing else. Cut off
// (killed by strace) or failing before its commit, either leaves the folder
// as it was, byte for byte, with the same way out, whatever the start that
// follows is cut off in; after its commit, the next start finishes it.
//
// An archive that does not open with no mark and no backup has the same way
// out: the archive cut short on the disk, or overwritten, or an import
// killed mid-write, then its new archive cut short and its backup of the old
// one lost, which the next start undoes beside that half archive. Opening
// the device names
// the ways out and no other write starts; an import and a readout each
// leave the folder whole, an import of a damaged export and a write cut off
// before its commit leave it as it was, unmarked, with the same way out.
// So does such a folder without its index (a user deleted the broken one),
// marked or not: each writer, killed at each of its renames and removals
// there, leaves it as it was, byte for byte, or whole, never a mix.
//
// The other texts: a file that cannot be read now (another program holds
// the index, or the archive the index records fails its reads), a mark that
// cannot be read, a step of recovery that failed. Each names a restart once
// its cause is gone, and that restart settles the folder as a start without
// the fault would.
#include "R7CacheArchive.h"
#include "R7FolderLock.h"
#include "R7FolderRecovery.h"

#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"
#include "LogCapture.h"

#include <QProcess>
#include <QtEndian>
#include <QRegularExpression>
#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

const QString kUnlink = QStringLiteral("unlink,unlinkat");
// strace's path filter takes a rename by the path it renames.
const QString kRename = QStringLiteral("rename,renameat,renameat2");
const QString kSync = QStringLiteral("fsync,fdatasync");

// The start's lines about a cut-off write.
const QRegularExpression &kRecoveryLine = cutOffWriteLines();

enum class Writer { Import, Readout };
// An archive that does not open, with no mark and no backup.
enum class Unopenable {
    CutShort, // cut short on the disk
    ImportUndone, // a cut-off import undone beside its half copy
    NotAZip, // overwritten with what is no archive
};
// An archive that does not open and no index: a user deleted the broken one.
enum class NoIndex {
    CutShort, // the archive cut short on the disk, no mark
    NotAZip, // overwritten, no mark
    // A re-read killed at its archive's sync, then its archive cut short (or
    // overwritten), its backup lost and the index deleted: marked, as the
    // kill left it. A start undoes the re-read and leaves it unmarked.
    MarkedCutShort,
    MarkedNotAZip,
};
enum class Ends {
    Whole, // the write stands
    AsItWas, // nothing of the old state changed, its way out is there
};

// A cut of a write or of the start after it: the call of the helper process
// at which strace kills it, or which fails. No calls: not cut.
struct Cut
{
    QString calls;
    QString file;
    int nth = 1;
    QString error; // the call fails with this error instead
    QStringList strace(const QString &folder) const
    {
        if (error.isEmpty())
            return syscalltrace::killedAt(calls, folder + "/" + file, nth);
        return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
            "inject=" + calls + ":error=" + error + ":when=" + QString::number(nth), "-P", folder + "/" + file };
    }
};

Cut killAt(const QString &calls, const QString &file)
{
    return { calls, file, 1, QString() };
}

} // namespace

Q_DECLARE_METATYPE(Cut)

namespace {

using Start = NextStart;

// Empty when the folder is whole: its three files, the archive whole, the
// index listing exactly what the archive holds, nothing stray in the data
// folder; else what is wrong.
QString wholeness(const QString &folder, const QString &root)
{
    QStringList found;
    const QStringList files = filesIn(folder);
    if (files != QStringList({ "cache", "device.json", "documents.db" }))
        found << "the folder holds " + listed(files);
    const QString problem = archiveProblem(folder);
    if (!problem.isEmpty())
        found << "the archive: " + problem;
    const QStringList indexed = indexedDocuments(folder);
    const QStringList archived = archiveDocuments(folder);
    if (indexed != archived || archived.isEmpty())
        found << QStringLiteral("%1 documents listed, %2 in the archive").arg(indexed.size()).arg(archived.size());
    const QString check = integrity(folder);
    if (check != QLatin1String("ok"))
        found << "integrity: " + check;
    const QStringList stray = strayFiles(root);
    if (!stray.isEmpty())
        found << "left: " + listed(stray);
    return found.join("; ");
}

// A python process that holds an exclusive transaction on the index, as
// another program reading it in the middle of a write would: a reader of the
// index is told "database is locked".
class IndexHolder
{
public:
    ~IndexHolder() { end(); }
    bool hold(const QString &database)
    {
        m_process.start("python3",
            { "-c",
                "import sqlite3, sys\n"
                "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=0)\n"
                "c.execute('BEGIN EXCLUSIVE')\n"
                "print('holding', flush=True)\n"
                "sys.stdin.read()\n",
                database });
        return m_process.waitForReadyRead(60000) && m_process.readLine().trimmed() == "holding";
    }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
};

// Empty when opening the folder says that its archive does not open and
// names the ways out, and no write but one that replaces it starts there,
// nothing changed; else what differs.
QString namesTheWayOut(const QString &folder)
{
    QStringList found;
    const QString before = sideloadtest::everyFileDigest(folder);
    const QString wanted = R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::ArchiveDoesNotOpen, folder);
    QString message;
    const R7FolderRecovery::Outcome opened = R7FolderRecovery::settleMarked(folder, &message);
    if (opened != R7FolderRecovery::Outcome::ArchiveDoesNotOpen || message != wanted)
        found << QStringLiteral("opening it gave %1: %2").arg(int(opened)).arg(message);
    if (!wanted.contains("Zaimportuj dane urządzenia z eksportu") || !wanted.contains("(„Odczytaj ponownie”)"))
        found << "the text names no way out: " + wanted;
    R7FolderLock lock;
    if (R7FolderRecovery::beginWrite(folder, &lock, &message))
        found << "a write starts there";
    else if (message != wanted)
        found << "a write is refused with: " + message;
    if (sideloadtest::everyFileDigest(folder) != before)
        found << "the folder changed: it holds " + listed(filesIn(folder));
    return found.join("; ");
}

} // namespace

class UnsettledFolderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writeOverAFolderWhereNothingOpens_data();
    void writeOverAFolderWhereNothingOpens();
    void aReadoutWhoseDeviceStopsAnswering();
    void writeOverAnArchiveThatDoesNotOpen_data();
    void writeOverAnArchiveThatDoesNotOpen();
    void eachCutOfAWriteOverWhatDoesNotOpen_data();
    void eachCutOfAWriteOverWhatDoesNotOpen();
    void aWriteOpensTheArchiveWhole_data();
    void aWriteOpensTheArchiveWhole();
    void eachTextNamesWhatSettlesTheFolder_data();
    void eachTextNamesWhatSettlesTheFolder();

private:
    // A data folder holding a copy of one of the folders below, as `name`.
    QString copyInto(const Cache &data, const QString &from) const
    {
        const QString folder = data.cacheRoot() + "/" + QFileInfo(from).fileName();
        return copyFolder(from, folder) ? folder : QString();
    }
    QStringList readoutArgs(const Cache &data, const QString &folder) const
    {
        return { data.dir.path(), writeItem(data.dir.filePath("item.json"), m_item), folder,
            QString::number(m_sim->volume) };
    }
    QStringList importArgs(const Cache &data, const QString &zip) const
    {
        return { data.dir.path(), "1", zip, writeItem(data.dir.filePath("export.json"), itemOf(*m_sim->builder)) };
    }
    testkit::ProcessResult write(Writer writer, const Cache &data, const QString &folder, const QString &zip,
        const QStringList &strace = {}) const
    {
        const QString program = testkit::buildProgram(writer == Writer::Import ? "sideload_runner" : "readout_runner");
        const QStringList args = writer == Writer::Import ? importArgs(data, zip) : readoutArgs(data, folder);
        return strace.isEmpty() ? testkit::runProcess(program, args) : syscalltrace::run(strace, program, args);
    }
    // The write of `zip` (an import) or of the device, killed or failing at
    // `cut`, then the start, killed at `startCut`, then the next start in
    // this process, whose listing and lines are *start: empty when the write
    // and the start ended as their cuts say, else how they ended.
    QString writeThenStart(Writer writer, const Cache &data, const QString &folder, const QString &zip, const Cut &cut,
        const Cut &startCut, Start *start) const;
    // Empty when the write stands: the folder listed and whole, holding the
    // device's documents or the export, and a later start leaves it alone.
    QString standsWhole(Writer writer, const Cache &data, const QString &folder, const Start &start) const;
    // Empty when the folder is as it was where nothing opens, its start says
    // so and the text a write is refused with names the ways out; else what
    // differs.
    QString asItWas(const QString &folder, const Start &start) const;

    // The simulator's device, read once (the sound folder, kept aside) and
    // moved on by four documents.
    ServedDevice m_served;
    SimDevice *m_sim = nullptr;
    Cache *m_made = nullptr;
    R7KELDiskCacheItem m_item;
    QString m_known;
    // The folder where nothing opens, kept aside, and its files' digests.
    QString m_nothingOpens;
    QString m_digest;
    // An export of the device, and a copy of it with a damaged document.
    QString m_export;
    QString m_damagedExport;
    // The folders whose archive does not open (Unopenable), kept aside, and
    // their files' digests.
    QString m_unopenable[3];
    QString m_unopenableDigest[3];
    // The same without an index (NoIndex), kept aside, and the digests of
    // their files once a start has settled them.
    QString m_noIndex[4];
    QString m_noIndexSettledDigest[4];
};

void UnsettledFolderTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
    const PhaseRun first = m_served.readOnce();
    QCOMPARE(first.result().status, 0);
    m_sim = m_served.sim.get();
    m_made = m_served.made.get();
    m_item = first.item;
    const QString folder = m_item.path;
    const QString name = QFileInfo(folder).fileName();
    m_known = m_made->dir.filePath("known/" + name);
    QVERIFY(copyFolder(folder, m_known));
    m_sim->advance(4);

    // A re-read killed at its archive's sync; then the archive cut short,
    // its backup gone and the index overwritten.
    const testkit::ProcessResult killed = syscalltrace::run(syscalltrace::killedAt(kSync, folder + "/cache", 1),
        testkit::buildProgram("readout_runner"), readoutArgs(*m_made, folder));
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    QVERIFY(QFile::resize(folder + "/cache", QFileInfo(folder + "/cache").size() / 2));
    QVERIFY(QFile::remove(folder + "/cache.bak"));
    QVERIFY(sideloadtest::writeFile(folder + "/documents.db", kJunk));
    const Start start = Start::of(m_made->dir.path());
    qInfo("the folder where nothing opens holds %s; the start said: %s", qPrintable(listed(filesIn(folder))),
        qPrintable(start.saidText()));
    QVERIFY(start.lists(folder));
    QVERIFY2(start.said.size() == 1
            && start.said.first().contains(QRegularExpression(
                "^Leaving the cut-off readout in .*: the index is damaged.*; neither the archive nor its backup "
                "opens$")),
        qPrintable(start.saidText()));
    m_nothingOpens = m_made->dir.filePath("nothing-opens/" + name);
    QVERIFY(copyFolder(folder, m_nothingOpens));
    m_digest = sideloadtest::everyFileDigest(m_nothingOpens);

    m_export = m_made->source("export.zip");
    m_damagedExport = m_made->source("damaged.zip");
    QVERIFY(QDir().mkpath(m_made->source(QString())) && m_sim->builder->writeExportZip(m_export));
    QVERIFY(QFile::copy(m_export, m_damagedExport));
    QVERIFY(sideloadtest::damageInPlace(m_damagedExport, zipEntries(m_export).filter("/EJ0/DOC/").at(3)));

    // The sound folder's archive cut short.
    const QString cutShort = m_made->dir.filePath("cut-short/" + name);
    QVERIFY(copyFolder(m_known, cutShort));
    QVERIFY(QFile::resize(cutShort + "/cache", QFileInfo(cutShort + "/cache").size() / 2));
    m_unopenable[int(Unopenable::CutShort)] = cutShort;
    // An import over the sound folder killed with its copy in place, that
    // copy cut short and the old archive's backup lost; the start undoes it.
    Cache undone;
    const QString folderUndone = copyInto(undone, m_known);
    QVERIFY(!folderUndone.isEmpty());
    const testkit::ProcessResult import = write(
        Writer::Import, undone, folderUndone, m_export, killAt(kSync, "documents.db-journal").strace(folderUndone));
    QVERIFY2(import.exitCode == -1, qPrintable("not killed: " + outputOf(import)));
    QVERIFY(QFile::resize(folderUndone + "/cache", QFileInfo(m_export).size() / 2));
    QVERIFY(QFile::remove(folderUndone + "/cache.bak"));
    const Start afterImport = Start::of(undone.dir.path());
    qInfo("the import's folder holds %s; the start said: %s", qPrintable(listed(filesIn(folderUndone))),
        qPrintable(afterImport.saidText()));
    QVERIFY(afterImport.lists(folderUndone));
    QVERIFY2(
        afterImport.said.size() == 1 && afterImport.said.first().startsWith("Undoing the cut-off archive import in "),
        qPrintable(afterImport.saidText()));
    QCOMPARE(filesIn(folderUndone), QStringList({ "cache", "device.json", "documents.db" }));
    m_unopenable[int(Unopenable::ImportUndone)] = m_made->dir.filePath("import-undone/" + name);
    QVERIFY(copyFolder(folderUndone, m_unopenable[int(Unopenable::ImportUndone)]));
    // The sound folder's archive overwritten.
    const QString notAZip = m_made->dir.filePath("not-a-zip/" + name);
    QVERIFY(copyFolder(m_known, notAZip));
    QVERIFY(sideloadtest::writeFile(notAZip + "/cache", QByteArray(4096, 'z')));
    m_unopenable[int(Unopenable::NotAZip)] = notAZip;
    for (int i = 0; i < 3; ++i)
        m_unopenableDigest[i] = sideloadtest::everyFileDigest(m_unopenable[i]);

    // Without an index.
    const auto noIndex = [&](NoIndex state) -> QString & { return m_noIndex[int(state)]; };
    noIndex(NoIndex::CutShort) = m_made->dir.filePath("cut-short-no-index/" + name);
    noIndex(NoIndex::NotAZip) = m_made->dir.filePath("not-a-zip-no-index/" + name);
    QVERIFY(copyFolder(cutShort, noIndex(NoIndex::CutShort))
        && QFile::remove(noIndex(NoIndex::CutShort) + "/documents.db"));
    QVERIFY(copyFolder(notAZip, noIndex(NoIndex::NotAZip))
        && QFile::remove(noIndex(NoIndex::NotAZip) + "/documents.db"));
    for (const NoIndex state : { NoIndex::MarkedCutShort, NoIndex::MarkedNotAZip }) {
        Cache marked;
        const QString at = copyInto(marked, m_known);
        QVERIFY(!at.isEmpty());
        const testkit::ProcessResult reread = syscalltrace::run(syscalltrace::killedAt(kSync, at + "/cache", 1),
            testkit::buildProgram("readout_runner"), readoutArgs(marked, at));
        QVERIFY2(reread.exitCode == -1, qPrintable("not killed: " + outputOf(reread)));
        if (state == NoIndex::MarkedCutShort)
            QVERIFY(QFile::resize(at + "/cache", QFileInfo(at + "/cache").size() / 2));
        else
            QVERIFY(sideloadtest::writeFile(at + "/cache", QByteArray(4096, 'z')));
        QVERIFY(QFile::remove(at + "/cache.bak") && QFile::remove(at + "/documents.db"));
        noIndex(state) = m_made->dir.filePath(QStringLiteral("marked-no-index-%1/").arg(int(state)) + name);
        QVERIFY(copyFolder(at, noIndex(state)));
        // What a start makes of it: the folder as the user finds it.
        const Start afterReread = Start::of(marked.dir.path());
        qInfo("the re-read killed at its archive's sync, its archive %s, no backup and no index, holds %s; the "
              "start said: %s; then the folder holds %s",
            state == NoIndex::MarkedCutShort ? "cut short" : "overwritten", qPrintable(listed(filesIn(noIndex(state)))),
            qPrintable(afterReread.saidText()), qPrintable(listed(filesIn(at))));
        QVERIFY(afterReread.lists(at));
        m_noIndexSettledDigest[int(state)] = sideloadtest::everyFileDigest(at);
        const QString opening = namesTheWayOut(at);
        QVERIFY2(opening.isEmpty(), qPrintable(opening));
    }
    for (const NoIndex state : { NoIndex::CutShort, NoIndex::NotAZip }) {
        m_noIndexSettledDigest[int(state)] = sideloadtest::everyFileDigest(noIndex(state));
        const QString opening = namesTheWayOut(noIndex(state));
        QVERIFY2(opening.isEmpty(), qPrintable(opening));
    }
}

QString UnsettledFolderTest::writeThenStart(Writer writer, const Cache &data, const QString &folder, const QString &zip,
    const Cut &cut, const Cut &startCut, Start *start) const
{
    const testkit::ProcessResult run
        = write(writer, data, folder, zip, cut.calls.isEmpty() ? QStringList() : cut.strace(folder));
    const QStringList left = filesIn(folder);
    testkit::ProcessResult startRun;
    if (!startCut.calls.isEmpty())
        startRun
            = syscalltrace::run(startCut.strace(folder), testkit::buildProgram("scan_runner"), { data.dir.path() });
    const QStringList leftByTheStart = filesIn(folder);
    *start = Start::of(data.dir.path());
    const QString notWhole = wholeness(folder, data.cacheRoot());
    qInfo("%s: the write ended with %d: %s; it left %s%s; the start said: %s; %s", QTest::currentDataTag(),
        run.exitCode, qPrintable(outputOf(run)), qPrintable(listed(left)),
        startCut.calls.isEmpty()
            ? ""
            : qPrintable(
                QStringLiteral(", the start killed (%1) left %2").arg(startRun.exitCode).arg(listed(leftByTheStart))),
        qPrintable(start->saidText()), qPrintable(notWhole.isEmpty() ? "whole" : notWhole));

    QStringList found;
    const QString output = outputOf(run);
    if (!cut.error.isEmpty()) {
        // A readout's status 4: its folder could not be prepared.
        const QString refusal = QStringLiteral("Nie udało się odłożyć plików urządzenia, których nie da się otworzyć "
                                               "(przyczyna w dzienniku programu); dane pozostają bez zmian. Katalog: ")
            + folder;
        if (writer == Writer::Import ? run.exitCode != 1 || output != refusal
                                     : run.exitCode != 4 || output != "4 " + refusal)
            found << QStringLiteral("the write ended with %1: %2").arg(run.exitCode).arg(output);
    } else if (!cut.calls.isEmpty()) {
        if (run.exitCode != -1)
            found << "not killed: " + output;
        else if (!left.contains(cut.file))
            found << "killed, it left " + listed(left);
    } else if (zip == m_damagedExport) {
        if (run.exitCode != 1 || !output.startsWith("Archiwum zawiera uszkodzone pliki (1): "))
            found << QStringLiteral("the write ended with %1: %2").arg(run.exitCode).arg(output);
    } else if (run.exitCode != 0) {
        found << QStringLiteral("the write ended with %1: %2").arg(run.exitCode).arg(output);
    }
    if (!startCut.calls.isEmpty() && (startRun.exitCode != -1 || !leftByTheStart.contains(startCut.file)))
        found << QStringLiteral("the start ended with %1, left %2").arg(startRun.exitCode).arg(listed(leftByTheStart));
    return found.join("; ");
}

QString UnsettledFolderTest::standsWhole(
    Writer writer, const Cache &data, const QString &folder, const Start &start) const
{
    QStringList found;
    if (!start.lists(folder))
        found << "the start said: " + start.saidText();
    const QString notWhole = wholeness(folder, data.cacheRoot());
    if (!notWhole.isEmpty())
        found << notWhole;
    if (writer == Writer::Readout) {
        const QString check = checkFolder(folder, *m_sim, true);
        if (!check.isEmpty())
            found << "the readout's check: " + check;
    } else if (fileSha256(folder + "/cache") != fileSha256(m_export)) {
        found << "the archive is not the export";
    }
    const QString later = laterStart(data.dir.path(), data.cacheRoot(), folder);
    if (!later.isEmpty())
        found << "a later start: " + later;
    return found.join("; ");
}

namespace {

// The columns of a write over a folder that does not open, and its ending.
void addWriteColumns()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("damaged"); // the import's export has a damaged document
    QTest::addColumn<Cut>("cut"); // the write killed
    QTest::addColumn<Cut>("startCut"); // the start after it killed
    QTest::addColumn<int>("ends");
}

} // namespace

QString UnsettledFolderTest::asItWas(const QString &folder, const Start &start) const
{
    QStringList found;
    if (!start.lists(folder))
        found << "not listed";
    if (sideloadtest::everyFileDigest(folder) != m_digest)
        found << "the folder holds " + listed(filesIn(folder)) + ", not as it was";
    if (start.said
            .filter(QRegularExpression("^Leaving the cut-off readout in .*neither the archive nor its backup "
                                       "opens$"))
            .size()
        != 1)
        found << "the start said: " + start.saidText();
    R7FolderLock lock;
    QString message;
    if (R7FolderRecovery::beginWrite(folder, &lock, &message))
        found << "a write starts there";
    else if (message != R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::NothingOpens, folder))
        found << "refused with: " + message;
    return found.join("; ");
}

void UnsettledFolderTest::writeOverAFolderWhereNothingOpens_data()
{
    addWriteColumns();
    const int import = int(Writer::Import);
    const int readout = int(Writer::Readout);
    const int whole = int(Ends::Whole);
    const int asItWas = int(Ends::AsItWas);
    const Cut none;
    QTest::newRow("import of an export") << import << false << none << none << whole;
    QTest::newRow("readout of the device") << readout << false << none << none << whole;
    // Before its commit.
    QTest::newRow("import killed as it sets the old index aside")
        << import << false << killAt(kRename, "documents.db") << none << asItWas;
    QTest::newRow("import killed as it renames its copy into place")
        << import << false << killAt(kRename, "cache.part") << none << asItWas;
    QTest::newRow("import killed at the first sync of its index's journal")
        << import << false << killAt(kSync, "documents.db-journal") << none << asItWas;
    QTest::newRow("import refused: a document of the export is damaged") << import << true << none << none << asItWas;
    QTest::newRow("import: setting the old index aside fails (EIO)")
        << import << false << Cut { kRename, "documents.db", 1, "EIO" } << none << asItWas;
    QTest::newRow("readout killed at the first sync of its new archive")
        << readout << false << killAt(kSync, "cache") << none << asItWas;
    QTest::newRow("readout killed at the first sync of its index's journal")
        << readout << false << killAt(kSync, "documents.db-journal") << none << asItWas;
    // The start that undoes a cut-off write, cut off in turn.
    QTest::newRow("import killed as it renames its copy into place; the start killed as it removes the new mark")
        << import << false << killAt(kRename, "cache.part") << killAt(kUnlink, "writing") << asItWas;
    QTest::newRow("import killed as it renames its copy into place; the start killed as it puts the archive back")
        << import << false << killAt(kRename, "cache.part") << killAt(kRename, "cache.unopenable") << asItWas;
    QTest::newRow("import killed as it renames its copy into place; the start killed as it puts the old mark back")
        << import << false << killAt(kRename, "cache.part") << killAt(kRename, "writing.unopenable") << asItWas;
    // After its commit.
    QTest::newRow("import killed as it removes device.json.bak")
        << import << false << killAt(kUnlink, "device.json.bak") << none << whole;
    QTest::newRow("import killed as it removes documents.db.unopenable")
        << import << false << killAt(kUnlink, "documents.db.unopenable") << none << whole;
    QTest::newRow("import killed as it removes writing.unopenable")
        << import << false << killAt(kUnlink, "writing.unopenable") << none << whole;
    QTest::newRow("readout killed as it removes documents.db.unopenable")
        << readout << false << killAt(kUnlink, "documents.db.unopenable") << none << whole;
    QTest::newRow("readout killed as it removes writing.unopenable")
        << readout << false << killAt(kUnlink, "writing.unopenable") << none << whole;
}

void UnsettledFolderTest::writeOverAFolderWhereNothingOpens()
{
    QFETCH(int, writer);
    QFETCH(bool, damaged);
    QFETCH(Cut, cut);
    QFETCH(Cut, startCut);
    QFETCH(int, ends);
    Cache data;
    const QString folder = copyInto(data, m_nothingOpens);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const QString zip = damaged ? m_damagedExport : m_export;
    Start start;
    const QString ended = writeThenStart(Writer(writer), data, folder, zip, cut, startCut, &start);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    if (Ends(ends) == Ends::Whole) {
        const QString notWhole = standsWhole(Writer(writer), data, folder, start);
        QVERIFY2(notWhole.isEmpty(), qPrintable(notWhole));
        return;
    }
    const QString differs = asItWas(folder, start);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));

    // The same way out.
    const testkit::ProcessResult again = write(Writer(writer), data, folder, m_export);
    QVERIFY2(again.exitCode == 0, qPrintable(outputOf(again)));
    QCOMPARE(wholeness(folder, root), QString());
}

// A readout of a folder where nothing opens, the device stopping answering
// in the middle: it fails, and leaves the folder as it was.
void UnsettledFolderTest::aReadoutWhoseDeviceStopsAnswering()
{
    Cache data;
    const QString folder = copyInto(data, m_nothingOpens);
    QVERIFY(!folder.isEmpty());
    data.cache.query();
    R7KELDiskCacheItem item = m_item;
    item.path = folder;
    SimDevice silent;
    QVERIFY(silent.start(Front::Udp));
    silent.sim->addFault({ testkit::SimFault::Silence, 1, 0, "FMEM/RECDATA.DAT", 0, 0 });
    std::unique_ptr<R7KELReadout> readout
        = data.phase2(itemFor(*silent.sim, Front::Udp, silent.volume, silent.builder->deviceType(), folder), 1);
    const PhaseRun run = runPhase(readout.get(), true);
    const Start start = Start::of(data.dir.path());
    qInfo("the readout ended with %d: %s; the folder holds %s; the start said: %s", run.result().status,
        qPrintable(run.result().message), qPrintable(listed(filesIn(folder))), qPrintable(start.saidText()));
    QCOMPARE(run.result().status, 5);
    const QString differs = asItWas(folder, start);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void UnsettledFolderTest::writeOverAnArchiveThatDoesNotOpen_data()
{
    QTest::addColumn<int>("state");
    addWriteColumns();
    const auto row = [](Unopenable state, const QString &what, Writer writer, bool damaged, const Cut &cut,
                         const Cut &startCut, Ends ends) {
        const char *names[] = { "cut short: ", "a cut-off import undone: ", "not a zip: " };
        const QString name = names[int(state)] + what;
        QTest::newRow(qPrintable(name)) << int(state) << int(writer) << damaged << cut << startCut << int(ends);
    };
    using W = Writer;
    const Cut none;
    for (const Unopenable state : { Unopenable::CutShort, Unopenable::ImportUndone, Unopenable::NotAZip }) {
        row(state, "import of an export", W::Import, false, none, none, Ends::Whole);
        row(state, "readout of the device", W::Readout, false, none, none, Ends::Whole);
        row(state, "import refused: a document of the export is damaged", W::Import, true, none, none, Ends::AsItWas);
    }
    const Unopenable cut = Unopenable::CutShort;
    // Before its commit.
    row(cut, "readout killed as it sets the old index aside", W::Readout, false, killAt(kRename, "documents.db"), none,
        Ends::AsItWas);
    row(cut, "import killed as it renames its copy into place", W::Import, false, killAt(kRename, "cache.part"), none,
        Ends::AsItWas);
    row(cut, "readout killed at the first sync of its new archive", W::Readout, false, killAt(kSync, "cache"), none,
        Ends::AsItWas);
    row(cut, "readout: setting the old index aside fails (EIO)", W::Readout, false,
        Cut { kRename, "documents.db", 1, "EIO" }, none, Ends::AsItWas);
    row(cut, "import killed as it renames its copy into place; the start killed as it puts the archive back", W::Import,
        false, killAt(kRename, "cache.part"), killAt(kRename, "cache.unopenable"), Ends::AsItWas);
    row(cut, "import killed as it renames its copy into place; the start killed as it removes writing.none", W::Import,
        false, killAt(kRename, "cache.part"), killAt(kUnlink, "writing.none"), Ends::AsItWas);
    // After its commit.
    row(cut, "readout killed as it removes documents.db.unopenable", W::Readout, false,
        killAt(kUnlink, "documents.db.unopenable"), none, Ends::Whole);
    row(cut, "readout killed as it removes writing.none", W::Readout, false, killAt(kUnlink, "writing.none"), none,
        Ends::Whole);
    row(cut, "import killed as it removes writing.none", W::Import, false, killAt(kUnlink, "writing.none"), none,
        Ends::Whole);
}

void UnsettledFolderTest::writeOverAnArchiveThatDoesNotOpen()
{
    QFETCH(int, state);
    QFETCH(int, writer);
    QFETCH(bool, damaged);
    QFETCH(Cut, cut);
    QFETCH(Cut, startCut);
    QFETCH(int, ends);
    Cache data;
    const QString folder = copyInto(data, m_unopenable[state]);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const QString digest = m_unopenableDigest[state];
    const QString opening = namesTheWayOut(folder);
    QVERIFY2(opening.isEmpty(), qPrintable(opening));

    Start start;
    const QString ended
        = writeThenStart(Writer(writer), data, folder, damaged ? m_damagedExport : m_export, cut, startCut, &start);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));
    if (Ends(ends) == Ends::Whole) {
        const QString notWhole = standsWhole(Writer(writer), data, folder, start);
        QVERIFY2(notWhole.isEmpty(), qPrintable(notWhole));
        return;
    }
    QVERIFY2(start.lists(folder), qPrintable(start.saidText()));
    // As it was, unmarked, with the same way out.
    QVERIFY2(sideloadtest::everyFileDigest(folder) == digest, qPrintable(listed(filesIn(folder))));
    const QString again = namesTheWayOut(folder);
    QVERIFY2(again.isEmpty(), qPrintable(again));
    const testkit::ProcessResult replaced = write(Writer(writer), data, folder, m_export);
    QVERIFY2(replaced.exitCode == 0, qPrintable(outputOf(replaced)));
    QCOMPARE(wholeness(folder, root), QString());
}

namespace {

// The kill points of a sweep: every rename in the folder, and of the
// removals of one name the first and the last (SQLite removes its journal at
// each commit), so that a sweep stays within a few dozen runs.
QVector<syscalltrace::FolderStep> killPoints(const QVector<syscalltrace::FolderStep> &steps)
{
    QVector<syscalltrace::FolderStep> chosen;
    for (int i = 0; i < steps.size(); ++i) {
        const syscalltrace::FolderStep &step = steps.at(i);
        const auto sameRemoval = [&](const syscalltrace::FolderStep &other) {
            return other.calls == kUnlink && step.calls == kUnlink && other.name == step.name
                && other.temporary == step.temporary;
        };
        const bool first = std::none_of(steps.begin(), steps.begin() + i, sameRemoval);
        const bool last = std::none_of(steps.begin() + i + 1, steps.end(), sameRemoval);
        if (step.calls != kUnlink || first || last)
            chosen << step;
    }
    return chosen;
}

} // namespace

void UnsettledFolderTest::eachCutOfAWriteOverWhatDoesNotOpen_data()
{
    QTest::addColumn<int>("state"); // NoIndex
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("sweep"); // killed at each of its renames and removals, else only written
    const char *names[] = { "cut short, no index", "not a zip, no index", "marked, cut short, no index",
        "marked, not a zip, no index" };
    for (const NoIndex state :
        { NoIndex::CutShort, NoIndex::NotAZip, NoIndex::MarkedCutShort, NoIndex::MarkedNotAZip }) {
        for (const Writer writer : { Writer::Import, Writer::Readout }) {
            // Each writer swept once, one over a marked folder (whose steps
            // begin with recovery's): the steps do not depend on how the
            // archive fails to open, and a sweep is a dozen runs.
            const bool sweep = (state == NoIndex::CutShort && writer == Writer::Import)
                || (state == NoIndex::MarkedCutShort && writer == Writer::Readout);
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(names[int(state)],
                writer == Writer::Import ? "import of an export" : "readout of the device")))
                << int(state) << int(writer) << sweep;
        }
    }
}

void UnsettledFolderTest::eachCutOfAWriteOverWhatDoesNotOpen()
{
    QFETCH(int, state);
    QFETCH(int, writer);
    QFETCH(bool, sweep);
    const QString fixture = m_noIndex[state];
    // A marked fixture settles at the next start: "as it was" is that.
    const QString digest = m_noIndexSettledDigest[state];
    QStringList wrong;

    // The write uncut, recorded: it leaves the folder whole.
    Cache recorded;
    const QString recordedFolder = copyInto(recorded, fixture);
    QVERIFY(!recordedFolder.isEmpty());
    const QString trace = recorded.dir.filePath("trace.log");
    const testkit::ProcessResult uncut
        = write(Writer(writer), recorded, recordedFolder, m_export, syscalltrace::recordingInto(trace));
    const QStringList uncutLeft = filesIn(recordedFolder);
    const Start uncutStart = Start::of(recorded.dir.path());
    const QString notWhole = standsWhole(Writer(writer), recorded, recordedFolder, uncutStart).simplified();
    qInfo("%s: uncut, the write ended with %d: %s; it left %s; the start said: %s; %s", QTest::currentDataTag(),
        uncut.exitCode, qPrintable(outputOf(uncut)), qPrintable(listed(uncutLeft)),
        qPrintable(uncutStart.saidText()), qPrintable(notWhole.isEmpty() ? "whole" : notWhole));
    if (uncut.exitCode != 0 || !notWhole.isEmpty())
        wrong << QStringLiteral("uncut: the write ended with %1: %2; %3")
                     .arg(uncut.exitCode)
                     .arg(outputOf(uncut), notWhole.isEmpty() ? "whole" : notWhole);

    const QVector<syscalltrace::FolderStep> steps = sweep
        ? killPoints(syscalltrace::renamesAndRemovals(trace, recordedFolder))
        : QVector<syscalltrace::FolderStep>();
    QStringList texts;
    for (const syscalltrace::FolderStep &step : steps)
        texts << step.text;
    qInfo("%s: killed at %s", QTest::currentDataTag(), qPrintable(listed(texts)));
    if (sweep && uncut.exitCode == 0 && steps.isEmpty())
        wrong << "the write renamed and removed nothing in the folder";
    for (const syscalltrace::FolderStep &step : steps) {
        const QString cut = QStringLiteral("killed at %1 (%2 of that file)").arg(step.text).arg(step.nth);
        Cache data;
        const QString folder = copyInto(data, fixture);
        QVERIFY(!folder.isEmpty());
        const testkit::ProcessResult killed = write(Writer(writer), data, folder, m_export, step.killed(folder));
        const QStringList left = filesIn(folder);
        const Start start = Start::of(data.dir.path());
        QString ends;
        if (sideloadtest::everyFileDigest(folder) == digest) {
            const QString still = namesTheWayOut(folder);
            ends = still.isEmpty() ? "as it was" : "as it was, but " + still;
        } else {
            const QString after = standsWhole(Writer(writer), data, folder, start).simplified();
            ends = after.isEmpty() ? "whole" : "neither as it was nor whole: " + after;
        }
        const QString how = killed.exitCode == -1 ? QStringLiteral("was killed") : "ended with " + outputOf(killed);
        qInfo("%s: %s: it %s, left %s; the start said: %s; %s", QTest::currentDataTag(), qPrintable(cut),
            qPrintable(how), qPrintable(listed(left)), qPrintable(start.saidText()), qPrintable(ends));
        if (killed.exitCode != -1)
            wrong << cut + ": not killed: " + outputOf(killed);
        else if (ends != "as it was" && ends != "whole")
            wrong << cut + ": " + ends;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

namespace {

// The archive's directory made unreadable where its end records still place
// it: its first record loses its signature.
bool damageDirectory(const QString &zip)
{
    QFile file(zip);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 20 > bytes.size())
        return false;
    const quint32 offset = qFromLittleEndian<quint32>(bytes.constData() + end + 16);
    if (offset == 0xFFFFFFFFu || qint64(offset) + 4 > bytes.size() || bytes.mid(int(offset), 4) != "PK\x01\x02")
        return false;
    return file.seek(offset) && file.write("XXXX", 4) == 4;
}

} // namespace

// An archive whose end records are whole but whose directory is damaged
// passes what opening the device looks at; the first write opens it whole:
// a write that would go on it is refused with the way out, and a readout or
// an import replaces it.
void UnsettledFolderTest::aWriteOpensTheArchiveWhole_data()
{
    QTest::addColumn<int>("writer");
    QTest::newRow("import of an export") << int(Writer::Import);
    QTest::newRow("readout of the device") << int(Writer::Readout);
}

void UnsettledFolderTest::aWriteOpensTheArchiveWhole()
{
    QFETCH(int, writer);
    Cache data;
    const QString folder = copyInto(data, m_known);
    QVERIFY(!folder.isEmpty());
    QVERIFY(damageDirectory(folder + "/cache"));
    QVERIFY(!R7CacheArchive().open(folder + "/cache"));
    const QString before = sideloadtest::everyFileDigest(folder);
    QString message;
    {
        R7FolderLock lock;
        QVERIFY(!R7FolderRecovery::beginWrite(folder, &lock, &message));
    }
    QCOMPARE(message, R7FolderRecovery::unsettledMessage(R7FolderRecovery::Outcome::ArchiveDoesNotOpen, folder));
    QCOMPARE(sideloadtest::everyFileDigest(folder), before);
    const testkit::ProcessResult replaced = write(Writer(writer), data, folder, m_export);
    QVERIFY2(replaced.exitCode == 0, qPrintable(outputOf(replaced)));
    QCOMPARE(wholeness(folder, data.cacheRoot()), QString());
}

namespace {

// What leaves a cut-off re-read's folder unsettled, and what settles it.
enum class Unsettled {
    IndexHeld, // another program holds the index: it cannot be read now
    MarkUnreadable, // the mark cannot be opened (EACCES)
    StepFails, // the rename that puts the archive's backup back fails (EIO)
    ArchiveUnreadable, // the index records the archive there, which cannot be read now (EIO)
};

} // namespace

void UnsettledFolderTest::eachTextNamesWhatSettlesTheFolder_data()
{
    QTest::addColumn<int>("unsettled");
    QTest::addColumn<Cut>("cut"); // where the re-read is killed
    QTest::addColumn<QString>("said"); // the start's line while the cause lasts
    QTest::addColumn<QString>("text"); // what the refusal's text ends with, before the folder
    QTest::addColumn<QString>("settled"); // the start's line once its cause is gone
    const Cut atSync = killAt(kSync, "cache");
    const QString undone = "^Undoing the cut-off readout in ";
    QTest::newRow("the index cannot be read now")
        << int(Unsettled::IndexHeld) << atSync
        << "^Leaving the cut-off readout in .* as it is: the index cannot be read: database is locked"
        << "dane pozostają bez zmian. Uruchom program ponownie." << undone;
    QTest::newRow("the mark cannot be read")
        << int(Unsettled::MarkUnreadable) << atSync << "^Leaving the cut-off writer in .* its mark cannot be read$"
        << "Sprawdź, czy program może czytać pliki katalogu urządzenia, i uruchom program ponownie." << undone;
    QTest::newRow("putting the archive's backup back fails")
        << int(Unsettled::StepFails) << atSync
        << "^The cut-off readout in .* could not be put in order; its mark stays for the next start$"
        << "Usuń przyczynę i uruchom program ponownie." << undone;
    // Killed after its commit, as it removes the backup: an archive that
    // cannot be read now is no archive that does not open, and its backup
    // stays until it reads.
    QTest::newRow("the archive the index records cannot be read now")
        << int(Unsettled::ArchiveUnreadable) << killAt(kUnlink, "cache.bak")
        << "^Leaving the cut-off readout in .* as it is: cache cannot be read now \\("
        << "bo nie można teraz odczytać pliku „cache” (błąd wejścia-wyjścia); dane pozostają bez zmian. Uruchom "
           "program ponownie."
        << "^Finishing the cut-off readout in ";
}

void UnsettledFolderTest::eachTextNamesWhatSettlesTheFolder()
{
    QFETCH(int, unsettled);
    QFETCH(Cut, cut);
    QFETCH(QString, said);
    QFETCH(QString, text);
    QFETCH(QString, settled);
    Cache data;
    const QString folder = copyInto(data, m_known);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const QStringList before = archiveDocuments(folder);
    const testkit::ProcessResult killed = write(Writer::Readout, data, folder, QString(), cut.strace(folder));
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    QVERIFY2(filesIn(folder).contains("writing"), qPrintable(listed(filesIn(folder))));

    // The start and a write while the cause lasts: the scan and an index
    // rebuild in processes of their own (strace makes the faults).
    IndexHolder holder;
    QStringList fault;
    switch (Unsettled(unsettled)) {
    case Unsettled::IndexHeld:
        QVERIFY(holder.hold(folder + "/documents.db"));
        break;
    case Unsettled::MarkUnreadable:
        fault = QStringList { "-f", "-qq", "-o", "/dev/null", "-e", "trace=open,openat", "-e",
            "inject=open,openat:error=EACCES", "-P", folder + "/writing" };
        break;
    case Unsettled::StepFails:
        fault = QStringList { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + kRename, "-e",
            "inject=" + kRename + ":error=EIO", "-P", folder + "/cache.bak" };
        break;
    case Unsettled::ArchiveUnreadable:
        // The archive reads whole for its seal (the first time it is
        // opened), but every later open of it fails.
        fault = QStringList { "-f", "-qq", "-o", "/dev/null", "-e", "trace=openat", "-e",
            "inject=openat:error=EIO:when=2+", "-P", folder + "/cache" };
        break;
    }
    const auto traced = [&](const QString &program, const QStringList &args) {
        return fault.isEmpty() ? testkit::runProcess(testkit::buildProgram(program), args)
                               : syscalltrace::run(fault, testkit::buildProgram(program), args);
    };
    const testkit::ProcessResult scan = traced("scan_runner", { data.dir.path() });
    const QStringList scanSaid = QString::fromUtf8(scan.err).split('\n', Qt::SkipEmptyParts).filter(kRecoveryLine);
    const testkit::ProcessResult rebuild = traced("sideload_runner", { data.dir.path(), "0", folder });
    const QStringList whileCause = filesIn(folder);
    holder.end();

    // Its cause gone: the next start.
    const Start start = Start::of(data.dir.path());
    // Where the start left no index, the rebuild that opening the device offers.
    const bool noIndex = !QFileInfo::exists(folder + "/documents.db");
    testkit::ProcessResult rebuilt;
    if (noIndex)
        rebuilt = testkit::runProcess(testkit::buildProgram("sideload_runner"), { data.dir.path(), "0", folder });
    qInfo("%s: the start said: %s; the rebuild ended with %d: %s; the folder held %s; the next start said: %s; "
          "then %s",
        QTest::currentDataTag(), qPrintable(listed(scanSaid)), rebuild.exitCode, qPrintable(outputOf(rebuild)),
        qPrintable(listed(whileCause)), qPrintable(start.saidText()),
        qPrintable(wholeness(folder, root).isEmpty() ? "whole" : wholeness(folder, root)));

    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(scanSaid.filter(QRegularExpression(said)).size() == 1, qPrintable(scanSaid.join('\n')));
    const QString refusal = outputOf(rebuild);
    QVERIFY2(rebuild.exitCode == 1
            && refusal.startsWith("Nie udało się uporządkować danych urządzenia po przerwanym zapisie")
            && refusal.endsWith(text + " Katalog: " + folder),
        qPrintable(refusal));
    QVERIFY(whileCause.contains("writing"));
    QVERIFY2(start.said.filter(QRegularExpression(settled)).size() == 1, qPrintable(start.saidText()));
    QVERIFY(start.lists(folder));
    if (noIndex)
        QVERIFY2(rebuilt.exitCode == 0, qPrintable(outputOf(rebuilt)));
    QCOMPARE(wholeness(folder, root), QString());
    // Undone, the archive from before; finished, the re-read's, which holds
    // every document of it too.
    const QStringList after = archiveDocuments(folder);
    for (const QString &document : before)
        QVERIFY2(after.contains(document), qPrintable(document));
}

QTEST_GUILESS_MAIN(UnsettledFolderTest)
#include "tst_unsettledfolder.moc"
