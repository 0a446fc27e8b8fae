// Writes of a device folder cut off where the archive's last bytes alone
// cannot tell what happened, and the program started again.
//
// A re-read appends: its new entries go over the start of the old ZIP
// directory, and the file only grows when the new directory is written at
// the end. On a device of a thousand documents the directory is far larger
// than the new entries, so a re-read killed inside its append leaves a file
// of the old size whose end is as the last commit left it, but whose
// directory is broken. The start must put the backup back, and a re-read
// must then find every document.
//
// An import over a known device that finds damaged entries is refused, and
// the device keeps its files. Killed anywhere between reading the archive
// and its end, it must not leave the damaged archive in place of the good
// one. Nor may it when a file will not go back (an I/O error at the rename of
// its backup): the damaged copy of the very export the device's archive is
// has the same ZIP directory, so the old index, back beside it, would take it
// for the archive it records.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"
#include "LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

bool archiveOpens(const QString &folder)
{
    R7CacheArchive archive;
    return archive.open(folder + "/cache");
}

// A device folder's three files as the user sees them: the archive's and the
// description's bytes, and the documents the index lists.
struct FolderState
{
    QByteArray archive;
    QByteArray description;
    QStringList listed;

    static FolderState of(const QString &folder)
    {
        return { fileSha256(folder + "/cache"), fileSha256(folder + "/device.json"), indexedDocuments(folder) };
    }
};

// Where a ZIP's central directory lies, from its end records (the ZIP64 ones
// when the plain record defers to them); -1 when they cannot be read.
struct ZipDirectory
{
    qint64 entries = -1;
    qint64 offset = -1;
    qint64 size = -1;
};

ZipDirectory zipDirectory(const QString &path)
{
    ZipDirectory found;
    const QByteArray bytes = sideloadtest::readFile(path);
    const int end = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > bytes.size())
        return found;
    const auto u16 = [&](qint64 at) { return qint64(qFromLittleEndian<quint16>(bytes.constData() + at)); };
    const auto u32 = [&](qint64 at) { return qint64(qFromLittleEndian<quint32>(bytes.constData() + at)); };
    const auto u64 = [&](qint64 at) { return qint64(qFromLittleEndian<quint64>(bytes.constData() + at)); };
    found.entries = u16(end + 10);
    found.size = u32(end + 12);
    found.offset = u32(end + 16);
    if (found.entries == 0xFFFF || found.size == 0xFFFFFFFF || found.offset == 0xFFFFFFFF) {
        const qint64 locator = end - 20;
        if (locator < 0 || bytes.mid(int(locator), 4) != QByteArrayLiteral("PK\x06\x07"))
            return ZipDirectory();
        const qint64 record = u64(locator + 8);
        if (record < 0 || record + 56 > bytes.size() || bytes.mid(int(record), 4) != QByteArrayLiteral("PK\x06\x06"))
            return ZipDirectory();
        found.entries = u64(record + 32);
        found.size = u64(record + 40);
        found.offset = u64(record + 48);
    }
    return found;
}

using syscalltrace::Call;

const QRegularExpression kRecoveryLine(QStringLiteral("^(Undoing|Finishing|Leaving) "));

// The points of a re-read's append at which it is killed.
enum class AppendPoint {
    FirstWrite, // nothing of the archive changed yet
    SecondWrite, // the first new entry is over the directory's start
    Middle,
    LastBeforeGrowth, // the last write that keeps within the old end
    Directory, // the new directory, which takes the file past its old end
};

} // namespace

class LargeCutoffTest : public QObject
{
    Q_OBJECT
private slots:
    void largeDeviceKilledInsideItsAppend_data();
    void largeDeviceKilledInsideItsAppend();
    void refusedImportKilledBeforeItsEnd_data();
    void refusedImportKilledBeforeItsEnd();
    void refusedImportKeepsGoodArchiveWhenRestoreFails_data();
    void refusedImportKeepsGoodArchiveWhenRestoreFails();

private:
    void prepareLargeDevice();

    // The large device, read once and moved on; every row re-reads a copy of
    // its folder from the same simulator.
    std::unique_ptr<SimDevice> m_sim;
    std::unique_ptr<Cache> m_read;
    R7KELDiskCacheItem m_item;
    QString m_folder;
    FolderState m_before;
    // Which write into the archive (from 1) each point is, from a recorded
    // re-read of a copy.
    QHash<int, int> m_writeAt;
};

void LargeCutoffTest::prepareLargeDevice()
{
    if (!m_writeAt.isEmpty())
        return;
    testkit::SimOptions options;
    options.maxSeconds = 3600; // every row of the test re-reads it
    options.keepLog = false;
    m_sim = std::make_unique<SimDevice>(smallDevice(1100), options);
    QVERIFY(m_sim->start(Front::Udp));
    m_read = std::make_unique<Cache>();
    const R7KELDiskCacheItem item = itemFor(*m_sim->sim, Front::Udp, m_sim->volume, m_sim->builder->deviceType());
    const PhaseRun first = runPhase(m_read->phase2(item).get(), true);
    QCOMPARE(first.result().status, 0);
    m_item = first.item;
    m_folder = m_item.path;
    m_before = FolderState::of(m_folder);
    QVERIFY(m_before.listed.size() >= 1000);
    QCOMPARE(m_before.listed, archiveDocuments(m_folder));
    const ZipDirectory directory = zipDirectory(m_folder + "/cache");
    const qint64 oldSize = QFileInfo(m_folder + "/cache").size();
    qInfo("%lld documents; the archive: %lld bytes, its directory %lld bytes at %lld", qint64(m_before.listed.size()),
          oldSize, directory.size, directory.offset);
    QVERIFY(directory.entries >= m_before.listed.size());
    QVERIFY2(directory.size > 64 * 1024, "the directory must be larger than 64 KiB");
    m_sim->advance(10);

    // A re-read of a copy, recorded: its writes into the archive.
    Cache recorded;
    const QString folder = recorded.cacheRoot() + "/" + QFileInfo(m_folder).fileName();
    QVERIFY(copyFolder(m_folder, folder));
    recorded.cache.query();
    const QString log = recorded.dir.filePath("trace.log");
    const testkit::ProcessResult r = syscalltrace::run(
        syscalltrace::recordingInto(log), testkit::buildProgram("readout_runner"),
        { recorded.dir.path(), writeItem(recorded.dir.filePath("item.json"), m_item), folder,
          QString::number(m_sim->volume) });
    QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    const QString archive = QFileInfo(folder + "/cache").canonicalFilePath();
    QVector<QPair<qint64, qint64>> writes; // offset, length
    QSet<QString> threads;
    for (const Call &call : syscalltrace::calls(log)) {
        if (call.name.startsWith(QLatin1String("pwrite")) && call.descriptor == archive && call.arguments.size() == 4) {
            writes.append({ call.arguments.at(3).toLongLong(), call.arguments.at(2).toLongLong() });
            threads.insert(call.thread);
        }
    }
    int growth = 0; // the first write past the old end
    while (growth < writes.size() && writes.at(growth).first + writes.at(growth).second <= oldSize)
        ++growth;
    QStringList shown;
    for (const auto &w : writes)
        shown << QString::number(w.second) + "@" + QString::number(w.first);
    qInfo("the re-read's writes into the archive, from %lld threads: %s", qint64(threads.size()),
          qPrintable(shown.join(' ')));
    // What makes the case: the new entries start at the old directory, stay
    // inside it and leave its last 64 KiB as they were, and only the new
    // directory takes the file past its old end.
    QVERIFY2(growth >= 3 && growth < writes.size(), "the append does not write as this test expects");
    QCOMPARE(writes.first().first, directory.offset);
    for (int i = 0; i < growth; ++i)
        QVERIFY(writes.at(i).first + writes.at(i).second <= oldSize - 64 * 1024);
    m_writeAt.insert(int(AppendPoint::FirstWrite), 1);
    m_writeAt.insert(int(AppendPoint::SecondWrite), 2);
    m_writeAt.insert(int(AppendPoint::Middle), growth / 2 + 1);
    m_writeAt.insert(int(AppendPoint::LastBeforeGrowth), growth);
    m_writeAt.insert(int(AppendPoint::Directory), growth + 1);
}

void LargeCutoffTest::largeDeviceKilledInsideItsAppend_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("recovery"); // the start's log line, a pattern of its beginning
    const QString undo = "^Undoing the cut-off readout in ";
    // The archive is what the last commit describes, and the index is rolled
    // back to that commit: keeping it and putting the backup back are alike.
    QTest::newRow("at its first write (nothing written yet)")
        << int(AppendPoint::FirstWrite) << "^(Undoing|Finishing) the cut-off readout in ";
    QTest::newRow("at its second write (the first new entry is over the directory's start)")
        << int(AppendPoint::SecondWrite) << undo;
    QTest::newRow("at a write in the middle of its new entries") << int(AppendPoint::Middle) << undo;
    QTest::newRow("at the last write before the file grows past its old end")
        << int(AppendPoint::LastBeforeGrowth) << undo;
    QTest::newRow("at the write of the new directory") << int(AppendPoint::Directory) << undo;
}

void LargeCutoffTest::largeDeviceKilledInsideItsAppend()
{
    QFETCH(int, point);
    QFETCH(QString, recovery);
    prepareLargeDevice();
    if (QTest::currentTestFailed())
        return;
    const int at = m_writeAt.value(point);

    Cache data;
    const QString root = data.cacheRoot();
    const QString folder = root + "/" + QFileInfo(m_folder).fileName();
    QVERIFY(copyFolder(m_folder, folder));
    data.cache.query();
    QProcessEnvironment env = syscalltrace::environment();
    env.insert("LD_PRELOAD", QStringLiteral(LARGECUTOFF_KILLER));
    env.insert("LARGECUTOFF_KILL_PATH", QFileInfo(folder + "/cache").canonicalFilePath());
    env.insert("LARGECUTOFF_KILL_AT", QString::number(at));
    // gcc's address sanitizer wants its runtime loaded first.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    const testkit::ProcessResult killed = testkit::runProcess(
        testkit::buildProgram("readout_runner"),
        { data.dir.path(), writeItem(data.dir.filePath("item.json"), m_item), folder, QString::number(m_sim->volume) },
        {}, env);
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + QString::fromUtf8(killed.out + killed.err)));
    QVERIFY(QFileInfo::exists(folder + "/cache.bak"));
    const bool changed = fileSha256(folder + "/cache") != m_before.archive;
    QCOMPARE(changed, at > 1);

    // Started again.
    testkit::LogCapture log(4);
    R7KELDiskCache cache;
    cache.setDataPath(data.dir.path());
    const QList<R7KELDiskCacheItem> items = cache.query();
    const QStringList stray = strayFiles(root);
    const FolderState after = FolderState::of(folder);
    const QStringList inArchive = archiveDocuments(folder);
    const bool opens = archiveOpens(folder);
    const QStringList said = log.messages().filter(kRecoveryLine);
    // What became of the cut-off write.
    qInfo("%s: killed at write %d; the start said: %s; the archive %s, %s; %lld documents listed, %lld in the "
          "archive; left: %s",
          QTest::currentDataTag(), at, qPrintable(said.isEmpty() ? QStringLiteral("nothing") : said.join(" | ")),
          opens ? "opens" : "does not open", after.archive == m_before.archive ? "as before" : "changed",
          qint64(after.listed.size()), qint64(inArchive.size()),
          qPrintable(stray.isEmpty() ? QStringLiteral("nothing") : stray.join(", ")));
    QCOMPARE(stray, QStringList());
    QCOMPARE(items.size(), 1);
    QVERIFY(opens);
    QVERIFY(after.archive == m_before.archive);
    QCOMPARE(after.listed, inArchive);
    QCOMPARE(after.listed, m_before.listed);
    QVERIFY2(said.size() == 1 && QRegularExpression(recovery).match(said.first()).hasMatch(),
             qPrintable(said.join('\n')));

    // Read again: every document of the device, each indexed.
    data.cache.query();
    R7KELDiskCacheItem again = items.first();
    again.volid = m_sim->volume;
    again.proto = m_item.proto;
    again.ip = m_item.ip;
    again.port = m_item.port;
    const PhaseRun reread = runPhase(data.phase2(again).get(), true);
    qInfo("%s: the re-read: %d %s", QTest::currentDataTag(), reread.result().status,
          qPrintable(reread.result().message));
    QCOMPARE(reread.result().status, 0);
    QCOMPARE(checkFolder(reread.item.path, *m_sim, true), QString());
    QVERIFY(archiveOpens(reread.item.path));
    const QStringList all = indexedDocuments(reread.item.path);
    QCOMPARE(all, archiveDocuments(reread.item.path));
    QCOMPARE(all.size(), m_before.listed.size() + 10);
    QCOMPARE(strayFiles(root), QStringList());
}

namespace {

// The points of a refused import at which it is killed, each found in a
// recorded run of the same set-up.
enum class ImportPoint {
    CommitSync, // the first sync of the index's journal after it opened the copied archive
    Description, // the rename of a new description, after that
    DescriptionBack, // the rename of "device.json.bak" back
    ArchiveBack, // "cache.bak"
    IndexBack, // "documents.db.bak"
};

// A known device with its index, and an archive exported from it in which
// two journal entries no longer read back.
struct RefusedImport
{
    sideloadtest::DataFolder data;
    testkit::DeviceBuilder device { sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium) };
    QString folder;
    QStringList args;
    FolderState before;

    bool setUp()
    {
        folder = data.addDevice(device, true);
        const QString zip = data.source("export.zip");
        if (folder.isEmpty() || !QDir().mkpath(data.source(QString())) || !device.writeExportZip(zip))
            return false;
        const QStringList journal = zipEntries(zip).filter(QRegularExpression("^1/EJ0/DOC/"));
        if (journal.size() != 30 || !damageInPlace(zip, journal.at(2)) || !damageInPlace(zip, journal.last()))
            return false;
        R7KELDiskCacheItem item;
        item.fromJson(QJsonDocument::fromJson(device.deviceJson()).object());
        args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), item) };
        before = FolderState::of(folder);
        return before.listed.size() == 30;
    }
};

// The call of the recording at which a row kills the import; null when the
// run made none.
const Call *importCall(const QVector<Call> &calls, ImportPoint point, const QString &folder)
{
    const QString archive = folder + "/cache";
    const auto renamed = [&](const Call &c, const QString &from, const QString &to) {
        return c.name.startsWith(QLatin1String("rename")) && c.paths.size() >= 2 && c.paths.at(0) == folder + "/" + from
            && c.paths.at(1) == folder + "/" + to;
    };
    static const QRegularExpression temporary(QStringLiteral("^device\\.json\\.\\w{6}$"));
    bool copied = false; // the copy of the archive in place
    bool read = false; // and opened after that
    bool committing = false; // the journal synced after that
    for (const Call &c : calls) {
        if (renamed(c, "cache.part", "cache"))
            copied = true;
        else if (copied && c.name.startsWith(QLatin1String("open")) && c.paths.value(0) == archive)
            read = true;
        const bool commitSync = read && (c.name == "fsync" || c.name == "fdatasync")
                                && c.descriptor == folder + "/documents.db-journal";
        switch (point) {
        case ImportPoint::CommitSync:
            if (commitSync)
                return &c;
            break;
        case ImportPoint::Description:
            if (committing && c.name.startsWith(QLatin1String("rename")) && c.paths.size() >= 2
                && temporary.match(c.paths.at(0).section('/', -1)).hasMatch()
                && c.paths.at(1) == folder + "/device.json")
                return &c;
            break;
        case ImportPoint::DescriptionBack:
            if (renamed(c, "device.json.bak", "device.json"))
                return &c;
            break;
        case ImportPoint::ArchiveBack:
            if (renamed(c, "cache.bak", "cache"))
                return &c;
            break;
        case ImportPoint::IndexBack:
            if (renamed(c, "documents.db.bak", "documents.db"))
                return &c;
            break;
        }
        committing = committing || commitSync;
    }
    return nullptr;
}

} // namespace

void LargeCutoffTest::refusedImportKilledBeforeItsEnd_data()
{
    QTest::addColumn<int>("point");
    // Whether every import that is refused makes that call: one that decides
    // before it commits has no commit and no new description to write.
    QTest::addColumn<bool>("always");
    QTest::newRow("at the first sync of the index's journal after it read the archive")
        << int(ImportPoint::CommitSync) << false;
    QTest::newRow("at the rename of the new description after that") << int(ImportPoint::Description) << false;
    QTest::newRow("at the rename of device.json.bak back") << int(ImportPoint::DescriptionBack) << true;
    QTest::newRow("at the rename of cache.bak back") << int(ImportPoint::ArchiveBack) << true;
    QTest::newRow("at the rename of documents.db.bak back") << int(ImportPoint::IndexBack) << true;
}

void LargeCutoffTest::refusedImportKilledBeforeItsEnd()
{
    QFETCH(int, point);
    QFETCH(bool, always);
    const QString program = testkit::buildProgram("sideload_runner");
    RefusedImport recorded;
    QVERIFY(recorded.setUp());
    const QString log = recorded.data.dir.filePath("trace.log");
    const testkit::ProcessResult whole = syscalltrace::run(syscalltrace::recordingInto(log), program, recorded.args);
    QVERIFY2(whole.exitCode == 1 && whole.out.contains("Archiwum zawiera uszkodzone pliki"),
             (whole.out + whole.err).constData());
    const QVector<Call> calls = syscalltrace::calls(log);
    const Call *call = importCall(calls, ImportPoint(point), recorded.folder);
    QVERIFY2(call || !always, "the recorded import did not make the call");

    // An import that no longer makes that call is checked as it ended.
    std::unique_ptr<RefusedImport> killedRun;
    RefusedImport *run = &recorded;
    QString killedAt = QStringLiteral("not made: the run ended");
    if (call) {
        killedRun = std::make_unique<RefusedImport>();
        run = killedRun.get();
        QVERIFY(run->setUp());
        killedAt = call->name + " #" + QString::number(call->ordinal) + " " + call->paths.join(" -> ")
                   + call->descriptor;
        const testkit::ProcessResult killed
            = syscalltrace::run(syscalltrace::killedAtCall(call->name, call->ordinal), program, run->args);
        QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + QString::fromUtf8(killed.out + killed.err)));
        // Killed before the call: what it renames back or syncs is there.
        const QString named = (call->descriptor.isEmpty() ? call->paths.value(0) : call->descriptor).section('/', -1);
        if (ImportPoint(point) != ImportPoint::Description)
            QVERIFY2(QFileInfo::exists(run->folder + "/" + named), qPrintable(named));
    }

    // Started again.
    testkit::LogCapture capture(4);
    R7KELDiskCache cache;
    cache.setDataPath(run->data.dir.path());
    const QList<R7KELDiskCacheItem> items = cache.query();
    const QStringList stray = strayFiles(run->data.cacheRoot());
    const FolderState after = FolderState::of(run->folder);
    const QStringList said = capture.messages().filter(kRecoveryLine);
    qInfo("%s: the call: %s; the start said: %s; archive %s, description %s, %lld documents listed; left: %s",
          QTest::currentDataTag(), qPrintable(killedAt),
          qPrintable(said.isEmpty() ? QStringLiteral("nothing") : said.join(" | ")),
          after.archive == run->before.archive ? "as before" : "changed",
          after.description == run->before.description ? "as before" : "changed", qint64(after.listed.size()),
          qPrintable(stray.isEmpty() ? QStringLiteral("nothing") : stray.join(", ")));
    QCOMPARE(stray, QStringList());
    QCOMPARE(items.size(), 1);
    QVERIFY(after.archive == run->before.archive);
    QVERIFY(after.description == run->before.description);
    QCOMPARE(after.listed, run->before.listed);
    QVERIFY(archiveOpens(run->folder));
    if (call) {
        QVERIFY2(said.size() == 1 && said.first().startsWith("Undoing the cut-off archive import in "),
                 qPrintable(said.join('\n')));
    }
}

namespace {

// A known device whose archive is an export byte for byte (the export was
// imported as a new device), and a copy of that export with one entry
// damaged in place: its ZIP directory and end records are the good one's,
// and so is its seal.
struct DamagedCopyImport
{
    sideloadtest::DataFolder data;
    testkit::DeviceBuilder device { sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium) };
    QString folder;
    QString damaged; // the entry
    QStringList args;
    FolderState before;

    // The entry damaged: the middle one of those the pattern matches. The
    // empty text, else what went wrong.
    QString setUp(const QRegularExpression &victims)
    {
        const QString good = data.source("export.zip");
        const QString copy = data.source("damaged.zip");
        if (!QDir().mkpath(data.source(QString())) || !device.writeExportZip(good) || !QFile::copy(good, copy))
            return "no export";
        const R7KELDiskCacheItem item = itemOf(device);
        R7KELSideloader loader;
        data.bind(loader);
        if (!loader.processArchive({ good, item }) || !loader.errors().isEmpty())
            return "the export was not imported: " + loader.errors().join('\n');
        folder = data.onlyDevice();
        if (folder.isEmpty() || sideloadtest::readFile(folder + "/cache") != sideloadtest::readFile(good))
            return "the device's archive is not the export";
        const QStringList matching = zipEntries(good).filter(victims);
        if (matching.isEmpty())
            return "no entry matches " + victims.pattern();
        damaged = matching.at(matching.size() / 2);
        if (!damageInPlace(copy, damaged))
            return "could not damage " + damaged;
        const R7CacheArchive::Seal goodSeal = R7CacheArchive::seal(good);
        const R7CacheArchive::Seal copySeal = R7CacheArchive::seal(copy);
        if (goodSeal.state != R7CacheArchive::Seal::State::Sealed || copySeal.state != goodSeal.state
            || copySeal.text != goodSeal.text || fileSha256(copy) == fileSha256(good))
            return "the damaged copy's seal is not the export's";
        args = QStringList { data.dir.path(), "1", copy, writeItem(data.source("item.json"), item) };
        before = FolderState::of(folder);
        if (before.listed.size() != 30 || before.listed != archiveDocuments(folder))
            return QStringLiteral("the device lists %1 documents").arg(before.listed.size());
        return QString();
    }
};

// python's zipfile on an archive: the first entry testzip() finds bad,
// "none", or why it cannot tell.
QString badEntry(const QString &archive)
{
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile\n"
                     "try:\n"
                     "    z = zipfile.ZipFile(sys.argv[1])\n"
                     "except Exception as e:\n"
                     "    sys.exit(print('does not open: %s' % e))\n"
                     "try:\n"
                     "    print(z.testzip() or 'none')\n"
                     "except Exception as e:\n"
                     "    print('an entry does not read: %s' % e)\n",
                     archive });
    return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : "python failed: " + QString::fromUtf8(r.err);
}

// A device folder as the user finds it, read from a copy: SQLite plays a
// journal left beside the index back when it opens it, which is for the
// next start to do.
struct Seen
{
    FolderState state;
    QStringList inArchive;
    QString bad; // badEntry()
    QStringList left; // strayFiles() of the data folder's cache

    static Seen of(const QString &folder, const QString &root)
    {
        Seen seen;
        QTemporaryDir dir;
        const QString copy = dir.filePath("copy");
        if (!copyFolder(folder, copy))
            return seen;
        seen.state = FolderState::of(copy);
        seen.inArchive = archiveDocuments(copy);
        seen.bad = badEntry(copy + "/cache");
        seen.left = strayFiles(root);
        return seen;
    }
    QString summary(const FolderState &before) const
    {
        return QStringLiteral("archive %1, description %2, %3 documents listed (%4 in the archive), testzip: %5; "
                              "left: %6")
            .arg(state.archive == before.archive ? "as before" : "changed")
            .arg(state.description == before.description ? "as before" : "changed")
            .arg(state.listed.size())
            .arg(inArchive.size())
            .arg(bad, left.isEmpty() ? QStringLiteral("nothing") : left.join(", "));
    }
    // The empty text when the device has its good files, else what differs.
    QString wrong(const FolderState &before) const
    {
        QStringList found;
        if (state.archive != before.archive)
            found << (bad == "none" ? "the archive is another" : "the archive is the damaged copy (" + bad + ")");
        if (state.description != before.description)
            found << "the description changed";
        if (state.listed != before.listed || state.listed != inArchive)
            found << QStringLiteral("the index lists %1 documents, the archive holds %2, the device had %3")
                         .arg(state.listed.size())
                         .arg(inArchive.size())
                         .arg(before.listed.size());
        if (bad != "none")
            found << "testzip: " + bad;
        return found.join("; ");
    }
};

// The renames and removals in the folder from the failed call on, as
// "cache.bak -> cache (failed)" and "remove cache.bak": what the import and
// its own rescan did after it.
QStringList fromTheFault(const QString &log, const QString &folder)
{
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList steps;
    bool reached = false;
    for (const QString &line : syscalltrace::wholeCalls(log)) {
        reached = reached || line.contains(QLatin1String("(INJECTED)"));
        QStringList names;
        for (auto it = quoted.globalMatch(line); it.hasNext();) {
            const QString path = it.next().captured(1);
            if (syscalltrace::folderOf(path) == folder)
                names << path.section('/', -1);
        }
        if (!reached || names.isEmpty())
            continue;
        const QString failed = line.contains(QLatin1String(" = -1 ")) ? QStringLiteral(" (failed)") : QString();
        steps << (line.contains(QLatin1String(" unlink")) ? "remove " + names.join(' ') : names.join(" -> ")) + failed;
    }
    return steps;
}

} // namespace

void LargeCutoffTest::refusedImportKeepsGoodArchiveWhenRestoreFails_data()
{
    QTest::addColumn<QString>("victims"); // a pattern of the entries, one of which is damaged
    QTest::addColumn<int>("point"); // the rename back that fails
    const QString journal = "^1/EJ0/DOC/";
    const QString fiscal = "^FMEM/RECDATA\\.DAT$";
    QTest::newRow("journal document damaged, EIO at the rename of cache.bak back")
        << journal << int(ImportPoint::ArchiveBack);
    QTest::newRow("journal document damaged, EIO at the rename of device.json.bak back")
        << journal << int(ImportPoint::DescriptionBack);
    QTest::newRow("journal document damaged, EIO at the rename of documents.db.bak back")
        << journal << int(ImportPoint::IndexBack);
    QTest::newRow("fiscal-memory file damaged, EIO at the rename of cache.bak back")
        << fiscal << int(ImportPoint::ArchiveBack);
    QTest::newRow("fiscal-memory file damaged, EIO at the rename of documents.db.bak back")
        << fiscal << int(ImportPoint::IndexBack);
}

void LargeCutoffTest::refusedImportKeepsGoodArchiveWhenRestoreFails()
{
    QFETCH(QString, victims);
    QFETCH(int, point);
    const QRegularExpression pattern(victims);
    const QString program = testkit::buildProgram("sideload_runner");
    const QString refusal = QStringLiteral("Archiwum zawiera uszkodzone pliki");

    // A run without the fault: the import is refused and puts the files
    // back, and the rename to fail is found in it.
    DamagedCopyImport recorded;
    const QString prepared = recorded.setUp(pattern);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString log = recorded.data.dir.filePath("trace.log");
    const testkit::ProcessResult whole = syscalltrace::run(syscalltrace::recordingInto(log), program, recorded.args);
    const Seen unfaulted = Seen::of(recorded.folder, recorded.data.cacheRoot());
    qInfo("%s: %s damaged; without the fault: exit %d, \"%s\"; %s", QTest::currentDataTag(),
          qPrintable(recorded.damaged), whole.exitCode, whole.out.trimmed().constData(),
          qPrintable(unfaulted.summary(recorded.before)));
    QVERIFY2(whole.exitCode == 1 && whole.out.contains(refusal.toUtf8()),
             qPrintable(QStringLiteral("not refused: exit %1, \"%2\"")
                            .arg(whole.exitCode)
                            .arg(QString::fromUtf8(whole.out + whole.err).trimmed())));
    const QVector<Call> calls = syscalltrace::calls(log);
    const Call *call = importCall(calls, ImportPoint(point), recorded.folder);
    QVERIFY2(call, "the refused import put no such file back");

    // The same import, that rename failing with an I/O error.
    DamagedCopyImport run;
    const QString again = run.setUp(pattern);
    QVERIFY2(again.isEmpty(), qPrintable(again));
    QCOMPARE(run.damaged, recorded.damaged);
    const QString faultLog = run.data.dir.filePath("fault.log");
    const testkit::ProcessResult r = syscalltrace::run(
        { "-f", "-qq", "-o", faultLog, "-e", "trace=rename,renameat,renameat2,unlink,unlinkat", "-e",
          "inject=" + call->name + ":error=EIO:when=" + QString::number(call->ordinal) },
        program, run.args);
    const QString root = run.data.cacheRoot();
    const Seen done = Seen::of(run.folder, root);
    const QStringList injected = syscalltrace::wholeCalls(faultLog).filter("(INJECTED)");
    const QString from = call->paths.value(0).section('/', -1);
    const QString to = call->paths.value(1).section('/', -1);

    // Started again.
    testkit::LogCapture capture(4);
    R7KELDiskCache cache;
    cache.setDataPath(run.data.dir.path());
    const QList<R7KELDiskCacheItem> items = cache.query();
    const QStringList said = capture.messages().filter(kRecoveryLine);
    const Seen started = Seen::of(run.folder, root);
    qInfo("%s: failed: %s; exit %d, \"%s\"; from the fault on: %s; right after the run: %s. The start said: %s; "
          "%lld devices; %s",
          QTest::currentDataTag(), qPrintable(injected.isEmpty() ? QStringLiteral("nothing") : injected.join(" | ")),
          r.exitCode, r.out.trimmed().constData(), qPrintable(fromTheFault(faultLog, run.folder).join(", ")),
          qPrintable(done.summary(run.before)),
          qPrintable(said.isEmpty() ? QStringLiteral("nothing") : said.join(" | ")), qint64(items.size()),
          qPrintable(started.summary(run.before)));

    // The fault hit the rename back, and the refusal was reported.
    QVERIFY2(injected.size() == 1 && injected.first().contains('"' + run.folder + '/' + from + '"')
                 && injected.first().contains('"' + run.folder + '/' + to + '"'),
             qPrintable(injected.join('\n')));
    QVERIFY2(r.exitCode == 1 && r.out.contains(refusal.toUtf8()), (r.out + r.err).constData());
    QVERIFY2(r.out.contains(run.damaged.toUtf8()), r.out.constData());
    // The device has its good files, right after the run and after a start.
    const QString afterRun = done.wrong(run.before);
    QVERIFY2(afterRun.isEmpty(), qPrintable("right after the run: " + afterRun));
    const QString afterStart = started.wrong(run.before);
    QVERIFY2(afterStart.isEmpty(), qPrintable("after the start: " + afterStart));
    QCOMPARE(started.left, QStringList());
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().path, run.folder);
    QVERIFY(archiveOpens(run.folder));
}

QTEST_GUILESS_MAIN(LargeCutoffTest)
#include "tst_largecutoff.moc"
