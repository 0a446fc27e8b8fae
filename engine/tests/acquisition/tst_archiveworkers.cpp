// The archive opener and the export on worker threads: the tracker and its
// medium descriptions reach the GUI thread through a queued signal (and tell
// when another writer has written the archive since), the export
// copies entries with their times and modes, reports progress, stops on
// abort, and never destroys the user's previous file. Any "Cannot queue"
// warning fails the test.
#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7KELExportArchiveThreaded.h"
#include "R7KELOpenArchiveThreaded.h"

#include "CacheTestRig.h"
#include "SideloadTestRig.h"
#include "DeviceBuilder.h"
#include "Files.h"
#include "MediumDescription.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <mutex>

using namespace cachetest;

namespace {

// Qt calls the message handler on whichever thread logs, so the list is filled from worker threads
// as well as the GUI thread and is read only under this lock.
std::mutex warningsMutex;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Keeps warnings and criticals for cleanup() to judge and passes messages of every type on, so the
// normal test log stays complete. The lock is released before the forward, so the previous handler
// runs without it.
void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard<std::mutex> lock(warningsMutex);
        warnings << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// Base time of the entries writeZip() makes: entry i gets two seconds more per step, so entry 3
// carries 07:30:07 UTC.
const QDateTime kTime(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);

QByteArray medium(int volume, quint16 workMode)
{
    return testkit::mediumDescription(5, 200, volume, "ABC12345678901", 1, "", "", workMode);
}

// Writes the entries in the order given and gives up at the first one that fails. The result is
// true only if closing the archive succeeded too, so callers check it before they open the file.
bool writeZip(const QString &path, const QVector<QPair<QString, QByteArray>> &entries)
{
    R7CacheArchive::Writer writer;
    if (!writer.create(path))
        return false;
    for (int i = 0; i < entries.size(); ++i) {
        if (!writer.add(entries[i].first, entries[i].second, kTime.addSecs(2 * i)))
            return false;
    }
    return writer.close();
}

// Descriptors of this process open on the file: an archive holds its file
// open while it lives.
int openHandles(const QString &path)
{
    // The links under /proc/self/fd point at resolved paths, so a temporary folder reached through
    // a symbolic link would not match without this. The file has to exist: for a missing one the
    // canonical path is empty.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The filter includes System so that descriptors which are not plain files are listed too;
    // they simply fail the comparison.
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        count += fd.symLinkTarget() == target ? 1 : 0;
    return count;
}

// Workers report to an object of the GUI thread, so every signal crosses
// threads queued, as in the main window; the waits run the event loop.
R7KELArchiveTracker openFolder(const QString &folder, bool *result)
{
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread. Nothing else owns it, hence the delete at the end.
    auto *worker = new R7KELOpenArchiveThreaded;
    QThread thread;
    worker->moveToThread(&thread);
    QObject gui;
    QEventLoop loop;
    bool done = false;
    R7KELArchiveTracker tracker;
    // Runs quit() in the worker's thread at the moment of the emit. The QThread object itself
    // belongs to the GUI thread, so a default connection would post the call there and depend on
    // that event loop to end the thread.
    QObject::connect(worker, &R7KELOpenArchiveThreaded::ready, &thread, &QThread::quit, Qt::DirectConnection);
    // With gui as the context the call is queued, which makes Qt copy the tracker into an event;
    // an unregistered argument type would give the "Cannot queue" warning and no delivery. The
    // lambda runs on this thread, so it may write the locals without a lock.
    QObject::connect(worker, &R7KELOpenArchiveThreaded::ready, &gui, [&](bool ok, R7KELArchiveTracker archive) {
        done = true;
        *result = ok;
        tracker = archive;
        loop.quit();
    });
    // Ends the wait after two minutes, so a signal that does not come fails the test instead of
    // hanging it.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    thread.start();
    worker->onStartup(folder); // from the GUI thread: re-posted to the worker's
    // A quit() that comes before exec() has no effect, so the loop is entered only while the
    // result is still outstanding.
    if (!done)
        loop.exec();
    if (!done) {
        *result = false;
        // The ready signal would have ended the thread's event loop. Without it the loop has to be
        // told here, or the wait below would run its full time.
        thread.quit();
    }
    thread.wait(120000);
    // The worker belongs to the other thread, so it is deleted from here only after the wait for
    // that thread.
    delete worker;
    return tracker;
}

// What one export told the GUI thread. The initial message stays if the ready signal does not
// arrive, so a failed check prints that as the reason.
struct ExportRun
{
    bool ok = false;
    QString message = QStringLiteral("no ready signal");
    QStringList progress;
    // Counts the emissions of the signal; the value it carries is ignored.
    int enableAbort = 0;
};

// Runs one export to its end and collects its signals. The paths are set before the thread starts,
// so the worker's thread sees them without locking.
ExportRun exportFolder(const QString &folder, const QString &target, bool abortAtFirstProgress = false)
{
    auto *worker = new R7KELExportArchiveThreaded;
    worker->setSourcePath(folder);
    worker->setTargetPath(target);
    QThread thread;
    worker->moveToThread(&thread);
    QObject gui;
    QEventLoop loop;
    bool done = false;
    ExportRun run;
    QObject::connect(worker, &R7KELExportArchiveThreaded::ready, &thread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(worker, &R7KELExportArchiveThreaded::ready, &gui, [&](bool ok, QString message) {
        done = true;
        run.ok = ok;
        run.message = message;
        loop.quit();
    });
    // Queued calls to the same receiver arrive in the order they were emitted, so the progress
    // texts sent before ready are already in the list when the ready lambda ends the loop.
    QObject::connect(worker, &R7KELExportArchiveThreaded::progress, &gui, [&](QString text) { run.progress << text; });
    QObject::connect(worker, &R7KELExportArchiveThreaded::enableAbort, &gui, [&](bool) { ++run.enableAbort; });
    // The abort is requested inside the first progress emit, before the worker can go on to the
    // next entry. That is why the abort case can expect exactly one progress text.
    if (abortAtFirstProgress) {
        // As the waiting dialog does: a direct call while the worker is busy.
        QObject::connect(worker, &R7KELExportArchiveThreaded::progress, worker,
                         &R7KELExportArchiveThreaded::abortWork, Qt::DirectConnection);
    }
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    thread.start();
    // Posted by name to the worker's thread; the event waits there until that thread's loop runs,
    // so it does not matter how far the start has got.
    QMetaObject::invokeMethod(worker, "onStartup", Qt::QueuedConnection);
    if (!done)
        loop.exec();
    if (!done)
        thread.quit();
    thread.wait(120000);
    delete worker;
    return run;
}

} // namespace

// QtTest runs the private slots as test cases, each with the rows of the slot of the same name
// plus "_data" where there is one; cleanup() follows every row.
class ArchiveWorkersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void openerFindsMediumDescriptions_data();
    void openerFindsMediumDescriptions();
    void openerFailsWithoutAnArchive();
    void trackerCopiesShareTheArchive();
    void trackerKnowsWhenItsArchiveWasWritten_data();
    void trackerKnowsWhenItsArchiveWasWritten();
    void anOpenedArchiveNobodyReceivesIsClosed();
    void exportCopiesEntriesWithTheirTimesAndModes();
    void exportReportsProgressAfterEveryHundredFiles();
    void exportOfAnEmptyArchiveHoldsOnlyTheDescription();
    void exportLeavesOutWhatAnImportRefuses();
    void aFailedExportLeavesTheTargetAsItWas_data();
    void aFailedExportLeavesTheTargetAsItWas();
};

void ArchiveWorkersTest::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordWarnings);
}

// Runs after the workers of the row have been waited for, so a "Cannot queue" warning is charged
// to the row that caused it. Other recorded warnings are dropped without a verdict.
void ArchiveWorkersTest::cleanup()
{
    std::lock_guard<std::mutex> lock(warningsMutex);
    for (const QString &w : warnings)
        QVERIFY2(!w.contains(QLatin1String("Cannot queue")), qPrintable(w));
    warnings.clear();
}

void ArchiveWorkersTest::openerFindsMediumDescriptions_data()
{
    QTest::addColumn<QStringList>("names");   // entries; "!" marks an invalid description
    QTest::addColumn<QList<int>>("workModes"); // of the descriptions found, in order
    QStringList thirteen;
    QList<int> modes;
    // Listed from 12 down to 0 but expected as modes 1 to 13, so the descriptions must come out by
    // volume number, neither in archive order nor sorted as text, where 10 would precede 2.
    for (int v = 12; v >= 0; --v)
        thirteen << QStringLiteral("%1/EJ0/MEDIUM.DAT").arg(v);
    for (int v = 0; v <= 12; ++v)
        modes << v + 1;
    QTest::newRow("volumes 0 to 12, listed backwards") << thirteen << modes;
    // Volume 1 holds a valid TRAVEK with mode 2, yet only mode 1 is expected: one valid MEDIUM is
    // enough to leave the TRAVEK files aside.
    QTest::newRow("MEDIUM first, TRAVEK only without one")
        << QStringList { "0/EJ0/MEDIUM.DAT", "1/EJ0/TRAVEK.DAT" } << QList<int> { 1 };
    QTest::newRow("only TRAVEK") << QStringList { "2/EJ0/TRAVEK.DAT" } << QList<int> { 3 };
    // The fallback depends on a valid MEDIUM, not on the presence of one: volume 0 has an invalid
    // description, so mode 2 of volume 1 is found.
    QTest::newRow("invalid MEDIUM falls back to TRAVEK")
        << QStringList { "!0/EJ0/MEDIUM.DAT", "1/EJ0/TRAVEK.DAT" } << QList<int> { 2 };
    QTest::newRow("all invalid") << QStringList { "!0/EJ0/MEDIUM.DAT", "!1/EJ0/TRAVEK.DAT" } << QList<int>();
    QTest::newRow("letter case ignored") << QStringList { "3/ej0/medium.dat" } << QList<int> { 4 };
    // Both names convert to volume 0 in the test, so the entries hold valid descriptions with mode
    // 1. Only the name can be the reason that nothing is found.
    QTest::newRow("not a volume number") << QStringList { "x/EJ0/MEDIUM.DAT", "/EJ0/MEDIUM.DAT" } << QList<int>();
}

void ArchiveWorkersTest::openerFindsMediumDescriptions()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, workModes);
    QTemporaryDir dir;
    QVector<QPair<QString, QByteArray>> entries;
    for (QString name : names) {
        const bool invalid = name.startsWith(QLatin1Char('!'));
        name.remove(QLatin1Char('!'));
        const int volume = name.section(QLatin1Char('/'), 0, 0).toInt();
        // The mode is the volume plus one, so volume 0 gives 1 and stays distinct from the 0 that
        // lastWorkMode() returns when there is no description. Ten bytes of value 1 serve as the
        // invalid description.
        entries.append({ name, invalid ? QByteArray(10, '\1') : medium(volume, quint16(volume + 1)) });
    }
    QVERIFY(writeZip(dir.filePath(QStringLiteral("cache")), entries));
    bool result = false;
    R7KELArchiveTracker tracker = openFolder(dir.path(), &result);
    // Holds for the rows without a usable description as well: opening succeeds with an empty
    // media list.
    QVERIFY(result);
    QVERIFY(tracker.hasZip());
    // The path the tracker reports is the device folder, not the cache file inside it.
    QCOMPARE(tracker.zipPath(), QFileInfo(dir.path()).absoluteFilePath());
    QList<int> found;
    for (const R7KELTravekDat &m : tracker.media())
        found << m.workmode;
    QCOMPARE(found, workModes);
    // The last mode belongs to the highest volume found, 13 in the first row.
    QCOMPARE(int(tracker.lastWorkMode()), workModes.isEmpty() ? 0 : workModes.last());
    // The GUI thread reads the archive now.
    QCOMPARE(tracker.zip()->count(), entries.size());
    QVERIFY(tracker.zip()->read(entries[0].first));
    // Resetting drops the archive and the descriptions together.
    tracker.reset();
    QVERIFY(!tracker.hasZip());
    QVERIFY(tracker.media().empty());
}

void ArchiveWorkersTest::openerFailsWithoutAnArchive()
{
    QTemporaryDir dir;
    testkit::writeWholeFile(dir.filePath(QStringLiteral("cache")), "not a zip");
    // Starts as true, so the false checked below must have been set by openFolder().
    bool result = true;
    const R7KELArchiveTracker tracker = openFolder(dir.path(), &result);
    QVERIFY(!result);
    QVERIFY(!tracker.hasZip());
    QVERIFY(tracker.zipPath().isEmpty());
}

// The archive the opener delivered is current until a writer appends to its
// file or renames another archive over it: its directory then lacks what
// was written, and a holder must open it again.
void ArchiveWorkersTest::trackerKnowsWhenItsArchiveWasWritten_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("current");
    QTest::newRow("nothing written") << "none" << true;
    QTest::newRow("read again by another reader") << "read" << true;
    QTest::newRow("an entry appended") << "append" << false;
    QTest::newRow("another archive renamed over it") << "replace" << false;
    QTest::newRow("removed") << "remove" << false;
}

void ArchiveWorkersTest::trackerKnowsWhenItsArchiveWasWritten()
{
    QFETCH(QString, write);
    QFETCH(bool, current);
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(writeZip(cache, { { QStringLiteral("A"), QByteArray("a") } }));
    bool result = false;
    const R7KELArchiveTracker tracker = openFolder(dir.path(), &result);
    QVERIFY(result && tracker.hasZip());
    QVERIFY(tracker.isCurrent());
    if (write == QLatin1String("read")) {
        R7CacheArchive other;
        QVERIFY(other.open(cache));
    } else if (write == QLatin1String("append")) {
        R7CacheArchive::Writer writer;
        QVERIFY(writer.append(cache));
        QVERIFY(writer.add(QStringLiteral("B"), QByteArray("b"), QDateTime::currentDateTimeUtc()));
        QVERIFY(writer.close());
    } else if (write == QLatin1String("replace")) {
        // The same bytes under a new inode, as an import's copy or a compaction.
        const QString part = dir.filePath(QStringLiteral("cache.part"));
        QVERIFY(QFile::copy(cache, part));
        // rename() replaces the existing file in one step, which QFile::rename() refuses to do.
        // The contents are identical, so only the identity of the file can show the change.
        QVERIFY(::rename(QFile::encodeName(part).constData(), QFile::encodeName(cache).constData()) == 0);
    } else if (write == QLatin1String("remove")) {
        // The tracker's open descriptor still reaches the removed file on Linux, but the path no
        // longer leads to it, so the archive must not count as current.
        QVERIFY(QFile::remove(cache));
    }
    QCOMPARE(tracker.isCurrent(), current);
    // A copy on its way to the GUI thread tells the same.
    const R7KELArchiveTracker copy = tracker;
    QCOMPARE(copy.isCurrent(), current);
}

void ArchiveWorkersTest::trackerCopiesShareTheArchive()
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(writeZip(cache, { { QStringLiteral("A"), QByteArray("a") } }));
    R7KELArchiveTracker owner;
    auto archive = std::make_shared<R7CacheArchive>();
    QVERIFY(archive->open(cache));
    R7CacheArchive *const opened = archive.get();
    // Moved, not copied: a reference left in the local pointer would keep the file open to the end
    // of the test and spoil the final count of 0. The raw pointer above remains for the identity
    // check.
    owner.setZip(std::move(archive));
    {
        const R7KELArchiveTracker copy = owner;
        QCOMPARE(copy.zip(), opened);
    }
    // The entry was written as "A" and is read as "a": names are looked up without regard to
    // letter case.
    QCOMPARE(owner.zip()->read(QStringLiteral("a")).value(), QByteArray("a"));
    QCOMPARE(openHandles(cache), 1);
    {
        // A copy still on its way (a queued signal) keeps the archive open
        // after the window let go of it, and closes it when it goes.
        const R7KELArchiveTracker copy = owner;
        owner.reset();
        QVERIFY(!owner.hasZip());
        QCOMPARE(copy.zip()->read(QStringLiteral("a")).value(), QByteArray("a"));
    }
    QCOMPARE(openHandles(cache), 0);
}

void ArchiveWorkersTest::anOpenedArchiveNobodyReceivesIsClosed()
{
    // The window that asked for it was closed before the opener finished.
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(writeZip(cache, { { QStringLiteral("A"), QByteArray("a") } }));
    auto *worker = new R7KELOpenArchiveThreaded;
    QThread thread;
    worker->moveToThread(&thread);
    bool opened = false;
    // The lambda takes only the flag and runs directly in the worker's thread, so no queued event
    // holds a copy of the tracker. It writes "opened" there, which is read here only after the
    // wait for the thread.
    QObject::connect(
        worker, &R7KELOpenArchiveThreaded::ready, &thread,
        [&](bool ok) {
            opened = ok;
            thread.quit();
        },
        Qt::DirectConnection);
    thread.start();
    worker->onStartup(dir.path());
    QVERIFY(thread.wait(120000));
    delete worker;
    QVERIFY(opened);
    // With the emit over and the worker deleted, no holder may be left, so the file must be
    // closed.
    QCOMPARE(openHandles(cache), 0);
}

void ArchiveWorkersTest::exportCopiesEntriesWithTheirTimesAndModes()
{
    QTemporaryDir dir;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    // Stored entries in the source: the export deflates them.
    testkit::ZipOptions stored;
    stored.stored = true;
    // The source cache carries an old description of its own. The export must hold just one
    // device.json, the one from the folder, which the count of files plus one and the comparison
    // of its bytes check.
    stored.extraEntries = { { QStringLiteral("device.json"), QByteArray("{\"uniq\":\"stale\"}") } };
    const QString folder = device.writeDeviceFolder(dir.path(), stored);
    QVERIFY(!folder.isEmpty());
    const QString target = dir.filePath(QStringLiteral("export.zip"));
    testkit::writeWholeFile(target, "the user's previous export");
    const ExportRun run = exportFolder(folder, target);
    QVERIFY2(run.ok, qPrintable(run.message));
    QCOMPARE(run.message, QString());
    QCOMPARE(run.enableAbort, 1);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));

    QVERIFY(unzipTests(target));
    QVERIFY(zipinfoModesAreRegular(target, device.files().size() + 1));
    const ToolResult py = pythonZipList(target);
    QCOMPARE(py.exitCode, 0);
    const QList<QByteArray> lines = py.out.trimmed().split('\n');
    QCOMPARE(lines.size(), device.files().size() + 1);
    for (int i = 0; i < device.files().size(); ++i) {
        const testkit::BuiltFile &f = device.files()[i];
        // Each line starts with the entry's name and mode and ends with its time and size. Mode
        // 0o100644 is a regular file, readable by all and writable by its owner.
        QCOMPARE(QString::fromLatin1(lines[i]), QStringLiteral("%1 0o100644 3 %2 %3")
                                                    .arg(f.name)
                                                    .arg(f.time.toSecsSinceEpoch())
                                                    .arg(f.bytes.size()));
    }
    // The description is written after the device's own entries.
    QVERIFY(lines.last().startsWith("device.json 0o100644 3 "));
    R7CacheArchive exported;
    QVERIFY(exported.open(target));
    QCOMPARE(exported.read(QStringLiteral("device.json")).value(), testkit::readWholeFile(folder + QStringLiteral("/device.json")));
    // In the zip format method 8 is deflate and 0 is stored, so this shows that the entries were
    // compressed on the way.
    for (int i = 0; i < exported.count(); ++i)
        QCOMPARE(exported.entry(i).method, 8);
    QCOMPARE(exported.read(device.files()[3].name).value(), device.files()[3].bytes);
}

void ArchiveWorkersTest::exportReportsProgressAfterEveryHundredFiles()
{
    QTemporaryDir dir;
    QVector<QPair<QString, QByteArray>> entries;
    // These 249 entries and the old device.json make the 250 that the progress texts count
    // against. A text comes at files 1, 101 and 201: 1 of 250 is 0.4%, 101 is 40.4% and 201 is
    // 80.4%.
    for (int i = 0; i < 249; ++i)
        entries.append({ testkit::documentEntryName(1, quint32(i + 1)), QByteArray::number(i) });
    entries.append({ QStringLiteral("device.json"), QByteArray("{}") });
    QVERIFY(writeZip(dir.filePath(QStringLiteral("cache")), entries));
    testkit::writeWholeFile(dir.filePath(QStringLiteral("device.json")), "{\"uniq\":\"A\"}");
    const ExportRun run = exportFolder(dir.path(), dir.filePath(QStringLiteral("out.zip")));
    QVERIFY2(run.ok, qPrintable(run.message));
    QCOMPARE(run.progress, (QStringList { "Skopiowano 1 z plików 250 (0.4%).", "Skopiowano 101 z plików 250 (40.4%).",
                                          "Skopiowano 201 z plików 250 (80.4%)." }));
    // Again 250: the 249 documents plus the folder's description in place of the one in the cache.
    QCOMPARE(pythonZipCount(dir.filePath(QStringLiteral("out.zip"))), 250);
}

void ArchiveWorkersTest::exportOfAnEmptyArchiveHoldsOnlyTheDescription()
{
    QTemporaryDir dir;
    // An archive without entries is a valid source, not a failure.
    QVERIFY(writeZip(dir.filePath(QStringLiteral("cache")), {}));
    testkit::writeWholeFile(dir.filePath(QStringLiteral("device.json")), "{\"uniq\":\"A\"}");
    const ExportRun run = exportFolder(dir.path(), dir.filePath(QStringLiteral("out.zip")));
    QVERIFY2(run.ok, qPrintable(run.message));
    R7CacheArchive out;
    QVERIFY(out.open(dir.filePath(QStringLiteral("out.zip"))));
    QCOMPARE(out.count(), 1);
    QCOMPARE(out.entry(0).name, QStringLiteral("device.json"));
}

// A hand-made cache with a "..", an absolute and a symbolic-link entry among
// the device's own: the export writes the others, logs each one left out and
// says how many; our import takes the result.
void ArchiveWorkersTest::exportLeavesOutWhatAnImportRefuses()
{
    sideloadtest::DataFolder data;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    const QString folder = device.writeDeviceFolder(data.dir.filePath(QStringLiteral("source")));
    QVERIFY(!folder.isEmpty());
    // The upper 16 bits of the external attributes hold the Unix mode, and 0o120000 marks a
    // symbolic link. That entry has an ordinary name, so only its kind can exclude it.
    const ToolResult added = runTool(
        QStringLiteral("python3"),
        { QStringLiteral("-c"),
          QStringLiteral("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                         "    z.writestr('../x.BIN', b'outside')\n"
                         "    z.writestr('/abs.BIN', b'absolute')\n"
                         "    i = zipfile.ZipInfo('1/EJ0/LINK.BIN'); i.create_system = 3\n"
                         "    i.external_attr = 0o120777 << 16\n"
                         "    z.writestr(i, b'/etc/passwd')\n"),
          folder + QStringLiteral("/cache") });
    QCOMPARE(added.exitCode, 0);
    const QString target = data.dir.filePath(QStringLiteral("export.zip"));
    testkit::LogCapture log;
    const ExportRun run = exportFolder(folder, target);
    QVERIFY(run.ok);
    // A successful export can carry a message: it is empty when everything was copied and gives
    // the number of entries left out otherwise, here 3.
    QCOMPARE(run.message, QStringLiteral("Eksport zakończony. Liczba pominiętych plików o niedozwolonej nazwie: 3."));
    for (const char *name : { "../x.BIN", "/abs.BIN", "1/EJ0/LINK.BIN" })
        QVERIFY2(log.text().contains(QStringLiteral("Export leaves out an entry of an unsafe name or kind: ") + name), name);
    QStringList expected;
    for (const testkit::BuiltFile &f : device.files())
        expected << f.name;
    expected << QStringLiteral("device.json");
    QCOMPARE(sideloadtest::zipEntries(target), expected);
    QVERIFY(unzipTests(target));

    // Imports the exported file with an item made from the same description, to show that what is
    // left forms a complete device for the sideloader.
    R7KELDiskCacheItem item;
    item.fromJson(QJsonDocument::fromJson(device.deviceJson()).object());
    R7KELSideloader s;
    data.bind(s);
    QVERIFY(s.processArchive({ target, item }));
    QVERIFY2(s.errors().isEmpty(), qPrintable(s.errors().join('\n')));
    QVERIFY(!data.onlyDevice().isEmpty());
}

void ArchiveWorkersTest::aFailedExportLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // %1: source folder, %2: target
    QTest::newRow("abort") << "abort" << "Przerwano na żądanie użytkownika.";
    QTest::newRow("unreadable entry") << "encrypted" << "Błąd w trakcie odczytu pliku secret.bin w archiwum.";
    QTest::newRow("no description") << "no-json" << "Nie można otworzyć pliku danych %1/device.json";
    QTest::newRow("no archive") << "no-cache" << "Nie można otworzyć pliku %1/cache";
    // A folder in the target's place cannot be replaced by the export, so it must fail and leave
    // the folder standing.
    QTest::newRow("target is a folder") << "target-folder" << "Nie można usunąć istniejącego pliku %2";
}

void ArchiveWorkersTest::aFailedExportLeavesTheTargetAsItWas()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("device"));
    QDir().mkpath(source);
    if (fault == QLatin1String("encrypted")) {
        QFile::copy(hostileArchives() + QStringLiteral("/encrypted.zip"), source + QStringLiteral("/cache"));
    } else if (fault != QLatin1String("no-cache")) {
        QVector<QPair<QString, QByteArray>> entries;
        // With 150 entries an export that ran on would report progress twice, at files 1 and 101.
        // The single text expected for the abort therefore proves that it stopped early.
        for (int i = 0; i < 150; ++i)
            entries.append({ QStringLiteral("E%1").arg(i), QByteArray(500, char('a' + i % 26)) });
        QVERIFY(writeZip(source + QStringLiteral("/cache"), entries));
    }
    if (fault != QLatin1String("no-json"))
        testkit::writeWholeFile(source + QStringLiteral("/device.json"), "{\"uniq\":\"A\"}");
    QString target = dir.filePath(QStringLiteral("export.zip"));
    const QByteArray previous = "the user's previous export";
    if (fault == QLatin1String("target-folder"))
        QDir().mkpath(target);
    else
        testkit::writeWholeFile(target, previous);
    const ExportRun run = exportFolder(source, target, fault == QLatin1String("abort"));
    QVERIFY(!run.ok);
    // Replaced by hand because arg() fills the lowest marker present: in a message with only %2,
    // the first call would put the source folder where the target belongs.
    QCOMPARE(run.message, QString(message).replace(QLatin1String("%1"), source).replace(QLatin1String("%2"), target));
    if (fault == QLatin1String("target-folder"))
        QVERIFY(QFileInfo(target).isDir());
    else
        QCOMPARE(testkit::readWholeFile(target), previous);
    // The export's temporary file must be gone after a failure as well, whatever the fault.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
    if (fault == QLatin1String("abort"))
        QCOMPARE(run.progress.size(), 1);
}

// Sets up a core application without a display, which is enough for the event loops the waits run.
QTEST_GUILESS_MAIN(ArchiveWorkersTest)
#include "tst_archiveworkers.moc"
