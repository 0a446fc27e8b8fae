// A source that fails while a writer reads it: a folder copied from a device
// on a failing USB stick, an export read from one, and a re-read's own archive
// whose check of its cached copies cannot read it. Each look (stat, statx,
// newfstatat, access), each open, each listing (getdents64) and each read of
// a source file or folder fails once with EIO, at the first, a middle and the
// last such call a run without the fault makes (strace, in the helper process
// that runs the writer: sideload_runner, readout_runner). The run says that
// it failed, naming what could not be read, and leaves the device's folder as
// it was (a new device: no folder), or it ends whole: every document of the
// source in the index and the archive, every document of the archive in the
// index, and every entry reads back. Then the same run without the fault ends
// as a run that never had it. For the re-read, each look, open and fstat of
// its archive from the listing of its entries to the append: a check of the
// cached copies that could not be made is said, never passed over as an
// archive found whole.
//
// Among the rows, the faults found: a folder load that skipped a document
// whose look failed, or every document of a folder whose listing failed, and
// said it had succeeded; one whose look at a document failed wrote it with no
// time, so that the next load added a second copy; an import whose copy of
// the export could not read it named only the device's folder; a re-read whose
// copy check could not open the archive kept its damaged copy and succeeded.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "R7CacheArchive.h"

#include "Files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

using namespace readouttest;
using namespace writertest;

namespace {

// The calls a row fails: the looks, the opens, the listings and the reads.
const QString kCalls
    = QStringLiteral("stat,lstat,newfstatat,statx,access,faccessat,faccessat2,open,openat,getdents64,read,pread64");

enum class Writer {
    FolderLoad, // a journal volume's folder loaded over a known device
    FolderLoadNew, // the same folder as a new device
    FiscalLoad, // a fiscal-memory folder loaded over a known device
    Import, // an export imported over a known device
    ImportNew, // the same export as a new device
    Reread, // a re-read of a known device whose archive holds a damaged copy
};
const char *const kWriterNames[] = { "folder load", "folder load as a new device", "fiscal-memory load", "import",
    "import as a new device", "re-read of a damaged archive" };
constexpr int kWriters = 6;

bool known(Writer w)
{
    return w != Writer::FolderLoadNew && w != Writer::ImportNew;
}

// One call of a recorded run that reached a source.
struct SourceCall
{
    QString name;
    QString path; // the source file or folder it reached; the re-read's, in its device folder
    int nth = 0; // among its thread's calls of this name on this path, as strace counts them under -P
};

// What a run left, as the rows compare it.
struct Outcome
{
    int exitCode = -1;
    QString text;
    QStringList folders; // device folders in the data folder
    QStringList indexed;
    QStringList archived; // journal documents, once each
    QStringList entries; // every entry of the archive, dead copies too, sorted
    QString problem; // of the archive, by python's zipfile; empty when it reads back whole
    QString digest; // every file of the device folder (known devices)

    QString summary() const
    {
        return QStringLiteral("exit %1, %2 device folder(s), %3 documents indexed, %4 archived, %5 entries%6: %7")
            .arg(exitCode)
            .arg(folders.size())
            .arg(indexed.size())
            .arg(archived.size())
            .arg(entries.size())
            .arg(problem.isEmpty() ? QString() : " (" + problem + ")")
            .arg(text.isEmpty() ? QStringLiteral("(nothing)") : text.left(300));
    }
};

} // namespace

Q_DECLARE_METATYPE(SourceCall)

class FailingSourcesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachLookAndOpenOfASourceFailsOnce_data();
    void eachLookAndOpenOfASourceFailsOnce();

private:
    QString program(Writer w) const
    {
        return testkit::buildProgram(w == Writer::Reread ? "readout_runner" : "sideload_runner");
    }
    // A data folder set up for the writer: the device's folder copied in for a
    // known device (*folder), and the helper's arguments.
    QStringList setUp(Writer w, const Cache &data, QString *folder) const;
    Outcome outcomeOf(const Cache &data, const testkit::ProcessResult &r) const;
    // The calls of a run without any fault that reached the writer's source.
    QVector<SourceCall> record(Writer w);

    std::unique_ptr<SimDevice> m_sim;
    std::unique_ptr<Cache> m_made;
    QTemporaryDir m_sources;
    QString m_volume; // a copied journal volume, newer than the known device's files
    QString m_fiscal; // a copied fiscal-memory folder, the same
    QString m_export;
    QString m_knownFolder; // the known device's folder, kept aside
    QString m_damagedFolder; // the re-read device's folder, one copy damaged, kept aside
    R7KELDiskCacheItem m_readItem;
    QVector<SourceCall> m_calls[kWriters];
    Outcome m_control[kWriters];
};

void FailingSourcesTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
    QVERIFY(m_sources.isValid());
    m_made = std::make_unique<Cache>();

    // The known device; the sources hold more documents, all newer.
    const testkit::DeviceBuilder knownDevice(sideloadtest::volumeDevice(1, 12, testkit::MediumFiles::Medium));
    const testkit::DeviceBuilder loaded(sideloadtest::volumeDevice(1, 16, testkit::MediumFiles::Medium));
    const QString folder = m_made->addDevice(knownDevice, true);
    QVERIFY(!folder.isEmpty());
    m_knownFolder = m_made->dir.filePath("known/") + QFileInfo(folder).fileName();
    QVERIFY(copyFolder(folder, m_knownFolder));
    m_volume = m_sources.filePath("stick/vol1");
    m_fiscal = m_sources.filePath("stick/fmem");
    QVERIFY(loaded.writeTree(m_volume, testkit::VolumeFolder(1)));
    QVERIFY(loaded.writeTree(m_fiscal, testkit::FiscalMemoryFolder));
    const QDateTime later = QDateTime::currentDateTime().addDays(1);
    for (QDirIterator it(m_sources.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    m_export = m_sources.filePath("stick/export.zip");
    QVERIFY(loaded.writeExportZip(m_export));

    // The re-read: the device read once, then one document's copy damaged
    // in place (its size and time kept), which the re-read fetches again.
    testkit::SimOptions options;
    options.maxSeconds = 3600; // it serves every row
    m_sim = std::make_unique<SimDevice>(smallDevice(), options);
    QVERIFY(m_sim->start(Front::Udp));
    Cache read;
    const PhaseRun first = runPhase(
        read.phase2(itemFor(*m_sim->sim, Front::Udp, m_sim->volume, m_sim->builder->deviceType())).get(), true);
    QCOMPARE(first.result().status, 0);
    m_readItem = first.item;
    const QString victim = QString::number(m_sim->volume) + "/" + m_sim->documents().value(3);
    QVERIFY(sideloadtest::damageInPlace(first.item.path + "/cache", victim));
    QVERIFY(!archiveProblem(first.item.path).isEmpty());
    m_damagedFolder = m_made->dir.filePath("damaged/") + QFileInfo(first.item.path).fileName();
    QVERIFY(copyFolder(first.item.path, m_damagedFolder));

    for (int w = 0; w < kWriters; ++w) {
        const Writer writer = Writer(w);
        Cache data;
        QString f;
        const QStringList args = setUp(writer, data, &f);
        QVERIFY(!args.isEmpty());
        m_control[w] = outcomeOf(data, testkit::runProcess(program(writer), args, {}, syscalltrace::environment()));
        qInfo("%s without a fault: %s", kWriterNames[w], qPrintable(m_control[w].summary()));
        QCOMPARE(m_control[w].exitCode, 0);
        QCOMPARE(m_control[w].problem, QString());
        QCOMPARE(m_control[w].indexed, m_control[w].archived);
        m_calls[w] = record(writer);
        QVERIFY2(!m_calls[w].isEmpty(), kWriterNames[w]);
    }
}

QStringList FailingSourcesTest::setUp(Writer w, const Cache &data, QString *folder) const
{
    folder->clear();
    if (known(w)) {
        const QString from = w == Writer::Reread ? m_damagedFolder : m_knownFolder;
        *folder = data.cacheRoot() + "/" + QFileInfo(from).fileName();
        if (!copyFolder(from, *folder))
            return {};
    } else if (!QDir().mkpath(data.cacheRoot())) {
        return {};
    }
    const QString dataPath = data.dir.path();
    switch (w) {
    case Writer::FolderLoad:
    case Writer::FolderLoadNew:
        return { dataPath, "2", m_volume + "/MEDIUM.DAT" };
    case Writer::FiscalLoad:
        return { dataPath, "2", m_fiscal + "/ECR_DATA.DAT" };
    case Writer::Import:
    case Writer::ImportNew: {
        R7KELDiskCacheItem item;
        item.fromJson(QJsonDocument::fromJson(
            testkit::DeviceBuilder(sideloadtest::volumeDevice(1, 16, testkit::MediumFiles::Medium)).deviceJson())
                          .object());
        return { dataPath, "1", m_export, writeItem(data.dir.filePath("item.json"), item) };
    }
    case Writer::Reread:
        return { dataPath, writeItem(data.dir.filePath("item.json"), m_readItem), *folder,
            QString::number(m_sim->volume) };
    }
    return {};
}

Outcome FailingSourcesTest::outcomeOf(const Cache &data, const testkit::ProcessResult &r) const
{
    Outcome o;
    o.exitCode = r.exitCode;
    o.text = outputOf(r);
    o.folders = data.deviceFolders();
    if (o.folders.size() != 1)
        return o;
    const QString folder = data.cacheRoot() + "/" + o.folders.first();
    o.indexed = indexedDocuments(folder);
    o.digest = everyFileSha256(folder);
    // Read here, not by python: a row looks at two runs, and an interpreter
    // takes seconds to start on a busy machine.
    static const QRegularExpression journal(QStringLiteral("^([0-9]+/)?EJ0/DOC/[0-9]/[0-9]{2}/[0-9]{2}/[0-9]+\\.BIN$"));
    R7CacheArchive archive;
    if (!archive.open(folder + "/cache")) {
        o.problem = QStringLiteral("the archive does not open");
        return o;
    }
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        o.entries << name;
        if (journal.match(name.toUpper()).hasMatch())
            o.archived << name.toUpper();
        if (!archive.check(i))
            o.problem = "entry " + name + " does not read back";
    }
    o.entries.sort();
    o.archived.removeDuplicates();
    o.archived.sort();
    return o;
}

QVector<SourceCall> FailingSourcesTest::record(Writer w)
{
    Cache data;
    QString folder;
    const QStringList args = setUp(w, data, &folder);
    const QString log = data.dir.filePath("recorded.strace");
    const QStringList strace { "-f", "-qq", "-y", "-e", "signal=none", "-o", log, "-e", "trace=" + kCalls };
    const testkit::ProcessResult r = syscalltrace::run(strace, program(w), args);
    if (r.exitCode != 0) {
        qWarning("%s recorded: %s", kWriterNames[int(w)], qPrintable(outputOf(r)));
        return {};
    }
    // Which paths are the writer's source.
    const QString root = w == Writer::FolderLoad || w == Writer::FolderLoadNew ? m_volume
        : w == Writer::FiscalLoad                                              ? m_fiscal
        : w == Writer::Reread                                                  ? folder + "/cache"
                                                                               : m_export;
    const auto isSource = [&](const QString &path) { return path == root || path.startsWith(root + '/'); };
    QVector<SourceCall> found;
    QHash<QString, int> counts; // thread, call and path -> calls so far
    // The re-read's archive: from the first call after its backup's copy
    // (the first open that follows no link, and its fstat) to the first look
    // after the next opens, or the append (the first open for writing): the
    // listing of its entries and the copy check's opens and fstats.
    enum { Before, Copied, Inside, Opened, After } window = w == Writer::Reread ? Before : Inside;
    for (const syscalltrace::Call &call : syscalltrace::calls(log)) {
        const bool byPath = call.paths.contains(root);
        if (w == Writer::Reread && (byPath || call.descriptor == root)) {
            const bool open = call.name == QLatin1String("openat");
            const QString flags = call.arguments.value(2);
            if (open && flags.contains(QLatin1String("O_RDWR")))
                window = After;
            else if (window == Before && open && flags.contains(QLatin1String("O_NOFOLLOW")))
                window = Copied;
            else if (window == Copied && byPath)
                window = open ? Opened : Inside;
            else if (window == Inside && open)
                window = Opened;
            else if (window == Opened && byPath && !open)
                window = After;
        }
        QStringList paths = call.paths;
        paths.removeAll(QString());
        if (!call.descriptor.isEmpty())
            paths << call.descriptor;
        paths.removeDuplicates();
        for (const QString &path : qAsConst(paths)) {
            const int nth = ++counts[call.thread + ' ' + call.name + ' ' + path];
            // The copy check's threads read the archive as they take its
            // blocks, each thread a share that differs from run to run:
            // strace could not single out one of their reads.
            const bool checkRead = w == Writer::Reread && call.name.contains(QLatin1String("read"));
            if ((window == Inside || window == Opened) && isSource(path) && !checkRead)
                found << SourceCall { call.name, w == Writer::Reread ? QFileInfo(path).fileName() : path, nth };
        }
    }
    QStringList shown;
    for (const SourceCall &c : found)
        shown << c.name + " " + c.path.mid(root.size()) + " #" + QString::number(c.nth);
    qInfo("%s: %d calls on its source: %s", kWriterNames[int(w)], found.size(), qPrintable(shown.join(", ")));
    return found;
}

void FailingSourcesTest::eachLookAndOpenOfASourceFailsOnce_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<SourceCall>("call");
    for (int w = 0; w < kWriters; ++w) {
        QMap<QString, QVector<SourceCall>> byName;
        for (const SourceCall &c : m_calls[w])
            byName[c.name] << c;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
            const QVector<SourceCall> &calls = it.value();
            QVector<int> picks { 0, int(calls.size()) / 2, int(calls.size()) - 1 };
            // The re-read's few looks and opens of its archive, each.
            if (Writer(w) == Writer::Reread) {
                picks.clear();
                for (int i = 0; i < calls.size(); ++i)
                    picks << i;
            }
            std::sort(picks.begin(), picks.end());
            picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
            for (int pick : picks) {
                const SourceCall &c = calls.at(pick);
                QTest::addRow("%s, %s %d of %d (%s #%d)", kWriterNames[w], qPrintable(c.name), pick + 1,
                    int(calls.size()), qPrintable(QFileInfo(c.path).fileName()), c.nth)
                    << w << c;
            }
        }
    }
}

void FailingSourcesTest::eachLookAndOpenOfASourceFailsOnce()
{
    QFETCH(int, writer);
    QFETCH(SourceCall, call);
    const Writer w = Writer(writer);
    Cache data;
    QString folder;
    const QStringList args = setUp(w, data, &folder);
    QVERIFY(!args.isEmpty());
    const QString before = folder.isEmpty() ? QString() : everyFileSha256(folder);

    const QString path = w == Writer::Reread ? folder + "/" + call.path : call.path;
    const QString log = data.dir.filePath("fault.strace");
    const testkit::ProcessResult r = syscalltrace::run(
        syscalltrace::failingCalls(call.name, path, "EIO", QString::number(call.nth), log), program(w), args);
    const Outcome faulted = outcomeOf(data, r);
    qInfo("under the fault: %s", qPrintable(faulted.summary()));
    QVERIFY2(syscalltrace::injected(log), "the fault was not met");
    QVERIFY2(r.exitCode >= 0, qPrintable("crashed or ran past a minute: " + faulted.text));

    if (r.exitCode != 0) {
        // Failed: said so, naming what could not be read, and nothing changed.
        QVERIFY2(faulted.text.contains(path), qPrintable("the text does not name " + path));
        if (known(w)) {
            QCOMPARE(faulted.folders, QStringList { QFileInfo(folder).fileName() });
            QCOMPARE(everyFileSha256(folder), before);
        } else {
            QCOMPARE(faulted.folders, QStringList());
        }
    } else {
        // Whole, as without the fault.
        const Outcome &control = m_control[writer];
        QCOMPARE(faulted.problem, QString());
        QCOMPARE(faulted.indexed, faulted.archived);
        QCOMPARE(faulted.indexed, control.indexed);
        QCOMPARE(faulted.entries, control.entries);
    }

    // Again without the fault: as a run that never had it.
    const Outcome again = outcomeOf(data, testkit::runProcess(program(w), args, {}, syscalltrace::environment()));
    qInfo("again without it: %s", qPrintable(again.summary()));
    const Outcome &control = m_control[writer];
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.folders.size(), 1);
    QCOMPARE(again.problem, QString());
    QCOMPARE(again.indexed, again.archived);
    QCOMPARE(again.indexed, control.indexed);
    QCOMPARE(again.entries, control.entries);
}

QTEST_GUILESS_MAIN(FailingSourcesTest)
#include "tst_failingsources.moc"
