// A writer of a known device whose removal of a backup fails after its
// commit (EIO, once or every time), the index then damaged before the next
// start: an import over the device for each of its three backups, a re-read
// and a folder load for "cache.bak". The writer has committed, so it reports
// success and says in the log which backup stayed and why; what it leaves
// must let the next start tell whether its commit is to stand. An import
// that left the backup of its description is undone whole; one that had
// dropped it stands, and so does the archive of any other writer, which
// opens. (Failing once, the rescan that an import and a folder load end
// with may settle the folder before the index is damaged.)
//
// After that start the archive, the description and the index belong
// together: all three from before the write or all from after it, the index
// listing exactly the archive's documents (once the rebuild that opening the
// device offers has run, where the start left none); nothing else is left,
// and a later start finds nothing to do.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"
#include "LogCapture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Writer { Import, Reread, FolderLoad };

const QString kUnlink = QStringLiteral("unlink,unlinkat");

// The archive and the description of a folder, by their SHA-256.
struct Pair
{
    QByteArray archive;
    QByteArray description;

    static Pair of(const QString &folder)
    {
        return { fileSha256(folder + "/cache"), fileSha256(folder + "/device.json") };
    }
    bool operator==(const Pair &other) const
    {
        return archive == other.archive && description == other.description;
    }
};

} // namespace

class BackupDropsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aBackupThatWouldNotGo_data();
    void aBackupThatWouldNotGo();

private:
    // The data folder set up for the writer: the device's folder, the helper
    // program and its arguments; empty when it cannot be set up.
    QString setUp(Writer writer, Cache &data, QString *program, QStringList *args) const;

    // The simulator's device, read once (the folder kept aside) and moved on
    // by four documents, for the re-read.
    ServedDevice m_served;
    R7KELDiskCacheItem m_item;
    QString m_known;
};

void BackupDropsTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
    const PhaseRun first = m_served.readOnce();
    QCOMPARE(first.result().status, 0);
    m_item = first.item;
    m_known = m_served.made->dir.filePath("known/" + QFileInfo(m_item.path).fileName());
    QVERIFY(copyFolder(m_item.path, m_known));
    m_served.sim->advance(4);
}

QString BackupDropsTest::setUp(Writer writer, Cache &data, QString *program, QStringList *args) const
{
    // A known device of 30 documents; the import and the folder load bring 36.
    const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
    const testkit::DeviceBuilder grown(sideloadtest::volumeDevice(1, 36, testkit::MediumFiles::Medium));
    switch (writer) {
    case Writer::Import:
        *program = testkit::buildProgram("sideload_runner");
        return importOverKnown(data, known, grown, args);
    case Writer::FolderLoad:
        *program = testkit::buildProgram("sideload_runner");
        return folderLoadOverKnown(data, known, grown, args);
    case Writer::Reread:
        break;
    }
    const QString folder = data.cacheRoot() + "/" + QFileInfo(m_known).fileName();
    if (!copyFolder(m_known, folder))
        return QString();
    *program = testkit::buildProgram("readout_runner");
    *args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), m_item), folder,
        QString::number(m_served.sim->volume) };
    return folder;
}

void BackupDropsTest::aBackupThatWouldNotGo_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("backup"); // the backup whose removal fails
    QTest::addColumn<bool>("always"); // every removal of it fails, else the first
    const struct
    {
        const char *name;
        Writer writer;
        const char *backup;
    } rows[] = {
        { "import", Writer::Import, "device.json.bak" },
        { "import", Writer::Import, "cache.bak" },
        { "import", Writer::Import, "documents.db.bak" },
        { "re-read", Writer::Reread, "cache.bak" },
        { "folder load", Writer::FolderLoad, "cache.bak" },
    };
    for (const auto &row : rows) {
        for (const bool always : { false, true }) {
            QTest::newRow(qPrintable(QStringLiteral("%1: removing %2 fails %3")
                                         .arg(row.name, row.backup, always ? "every time" : "once")))
                << int(row.writer) << QString(row.backup) << always;
        }
    }
}

void BackupDropsTest::aBackupThatWouldNotGo()
{
    QFETCH(int, writer);
    QFETCH(QString, backup);
    QFETCH(bool, always);
    Cache data;
    QString program;
    QStringList args;
    const QString folder = setUp(Writer(writer), data, &program, &args);
    QVERIFY(!folder.isEmpty());
    const QString root = data.cacheRoot();
    const Pair before = Pair::of(folder);

    // Once: the removal after the commit, found in a recording of the same
    // write (the writer may remove the name before it makes the backup).
    int nth = 0;
    if (!always) {
        Cache recorded;
        QString recordedProgram;
        QStringList recordedArgs;
        const QString recordedFolder = setUp(Writer(writer), recorded, &recordedProgram, &recordedArgs);
        QVERIFY(!recordedFolder.isEmpty());
        const QString trace = recorded.dir.filePath("trace.log");
        const testkit::ProcessResult uncut
            = syscalltrace::run(syscalltrace::recordingInto(trace), recordedProgram, recordedArgs);
        QVERIFY2(uncut.exitCode == 0, uncut.out.constData());
        for (const syscalltrace::FolderStep &step : syscalltrace::renamesAndRemovals(trace, recordedFolder)) {
            if (step.text == "remove " + backup)
                nth = step.nth;
        }
        QVERIFY2(nth > 0, qPrintable("the write removes no " + backup));
    }

    const QString log = data.dir.filePath("writer.log");
    QProcessEnvironment env = syscalltrace::environment();
    env.insert(QStringLiteral("R7_RUNNER_LOG"), log);
    const testkit::ProcessResult run
        = syscalltrace::run(syscalltrace::failingAt(kUnlink, folder + "/" + backup, "EIO", nth), program, args, env);
    const QString reported = QString::fromUtf8(run.out).trimmed();
    const QStringList left = filesIn(folder);
    const Pair after = Pair::of(folder);
    // The reason of a failed removal, as the system gives it.
    const QStringList logged = QString::fromUtf8(sideloadtest::readFile(log))
                                   .split('\n')
                                   .filter(backup)
                                   .filter(QStringLiteral("Input/output error"));
    QVERIFY(sideloadtest::writeFile(folder + "/documents.db", kJunk));

    const NextStart start = NextStart::of(data.dir.path());
    const Pair kept = Pair::of(folder);
    // An index the start left whole lists the archive's documents; one it
    // left damaged (a folder it found in order) or none is rebuilt, as
    // opening the device offers.
    const bool indexWhole = integrity(folder) == QLatin1String("ok");
    const QStringList listedAfterStart = indexWhole ? indexedDocuments(folder) : QStringList();
    const QStringList strayAfterStart = strayFiles(root);
    const QString later = laterStart(data.dir.path(), root, folder);
    testkit::ProcessResult rebuilt;
    if (!indexWhole)
        rebuilt = testkit::runProcess(testkit::buildProgram("sideload_runner"), { data.dir.path(), "0", folder });
    const QStringList indexed = indexedDocuments(folder);
    const QStringList archived = archiveDocuments(folder);
    const QString check = integrity(folder);
    const auto name = [&](const Pair &pair) {
        const auto of = [](const QByteArray &sha, const QByteArray &old, const QByteArray &made) {
            return sha == old ? QStringLiteral("from before") : sha == made ? QStringLiteral("written") : "other";
        };
        return QStringLiteral("the archive %1, the description %2")
            .arg(of(pair.archive, before.archive, after.archive),
                of(pair.description, before.description, after.description));
    };
    qInfo("%s: the writer ended with %d: %s; it left %s; it logged %s; after the start (%s): %s%s, %lld documents "
          "listed, %lld in the archive; left: %s; a later start: %s; then %lld listed (integrity %s)",
        QTest::currentDataTag(), run.exitCode, qPrintable(reported), qPrintable(listed(left)),
        qPrintable(logged.isEmpty() ? "nothing of it" : logged.join(" | ")),
        qPrintable(start.saidText()), qPrintable(name(kept)), indexWhole ? "" : " (no whole index: rebuilt)",
        qint64(listedAfterStart.size()), qint64(archived.size()), qPrintable(listed(strayAfterStart)),
        qPrintable(later.isEmpty() ? "nothing" : later), qint64(indexed.size()), qPrintable(check));

    // It committed: a backup left is the next start's to settle.
    QVERIFY2(run.exitCode == 0, qPrintable(reported));
    QVERIFY(after.archive != before.archive);
    if (Writer(writer) == Writer::Import) {
        QCOMPARE(after.archive, fileSha256(args.at(2)));
        QVERIFY(after.description != before.description);
    }
    QVERIFY2(start.lists(folder), qPrintable(start.saidText()));
    QVERIFY2(kept == before || kept == after, qPrintable(name(kept)));
    if (indexWhole)
        QCOMPARE(listedAfterStart, archived);
    else
        QVERIFY2(rebuilt.exitCode == 0, qPrintable(outputOf(rebuilt)));
    QCOMPARE(check, QStringLiteral("ok"));
    QCOMPARE(indexed, archived);
    QCOMPARE(strayAfterStart, QStringList());
    QCOMPARE(strayFiles(root), QStringList());
    QCOMPARE(later, QString());
    QVERIFY2(!logged.isEmpty(), qPrintable("the log names no failed removal of " + backup));
}

QTEST_GUILESS_MAIN(BackupDropsTest)
#include "tst_backupdrops.moc"
