// Recovery's own steps cut off. A write of a device folder is cut off
// (killed by strace), and the start that puts the folder in order is cut off
// in turn at each of its renames and removals, one at a time: killed there,
// or that call failing once (EIO) while the start goes on. The index is
// damaged after that start while its mark is left (in some rows before it
// too, in one not at all); then the program starts again.
//
// Whatever the cut, the folder ends as the rules of R7FolderRecovery.h say:
// an import that had not committed leaves the archive and the description
// from before it, byte for byte, never its own archive; one that had leaves
// either pair whole, never the import's archive beside the old description;
// another write's archive stands when it opens, else its backup; a write
// over a folder where nothing opens leaves that folder as it was. Nothing
// else is left, and an index that is there lists exactly what the archive
// holds.
//
// The steps of each start are read from a strace of the same start on a copy
// of the folder, so that every one of them is cut.
#include "R7CacheArchive.h"
#include "R7IndexTransaction.h"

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

const QString kSync = QStringLiteral("fsync,fdatasync");
const QString kUnlink = QStringLiteral("unlink,unlinkat");

const QRegularExpression &kRecoveryLine = writertest::cutOffWriteLines();

// The write cut off, and where.
enum class Write {
    ImportBeforeCommit, // an import over a known device, at the first sync of its index's journal
    ImportCommitted, // the same, as it removes device.json.bak (its first step after the commit)
    ImportDropping, // the same, as it removes cache.bak (device.json.bak gone)
    FolderLoad, // a folder load over a known device, at its archive's sync
    FolderLoadUnopenable, // the same, its archive then cut short
    // A folder load killed as it removes cache.bak (after its commit), then
    // a directory record of its archive damaged and recorded so by the index.
    FolderLoadRecordsUnopenable,
    ReplacementBeforeCommit, // an import over a folder where nothing opens, at the first sync of its index's journal
    ReplacementDropping, // the same, as it removes documents.db.unopenable (after its commit)
};

// What the folder holds in the end.
enum class Keeps {
    Before, // the archive and the description from before the write
    Left, // the archive and the description the write left
    EitherPair, // one of those two pairs
    AsItWas, // every file as before the write (nothing opens)
};

enum class Fault { Killed, FailsOnce };

// One rename or removal of a start, as strace finds it again.
using Step = syscalltrace::FolderStep;

QStringList straceOf(const Step &step, const QString &folder, Fault fault)
{
    return fault == Fault::Killed ? step.killed(folder) : step.failing(folder, QStringLiteral("EIO"));
}

bool damageIndex(const QString &folder)
{
    const QString index = folder + "/documents.db";
    return !QFileInfo::exists(index) || sideloadtest::writeFile(index, kJunk);
}

// A data folder that holds one device folder, a write cut off in it.
struct CutOff
{
    sideloadtest::DataFolder data;
    QString folder;
    QByteArray archiveBefore;
    QByteArray descriptionBefore;
    QString digestBefore; // every file of the folder
    QString failure;

    bool fail(const QString &why)
    {
        failure = why;
        return false;
    }

    bool make(Write write)
    {
        // A known device of 12 documents; the import brings an export of 16.
        const testkit::DeviceBuilder known(sideloadtest::volumeDevice(1, 12, testkit::MediumFiles::Medium));
        const testkit::DeviceBuilder exported(sideloadtest::volumeDevice(1, 16, testkit::MediumFiles::Medium));
        const QString sideload = testkit::buildProgram("sideload_runner");
        folder = data.addDevice(known, true);
        if (folder.isEmpty())
            return fail("no device folder");
        const bool replacement = write == Write::ReplacementBeforeCommit || write == Write::ReplacementDropping;
        if (replacement) {
            // Nothing opens: an index rebuild killed at its commit, then the
            // archive cut short, the index's backup gone and the index junk.
            const testkit::ProcessResult killed
                = syscalltrace::run(syscalltrace::killedAt(kSync, folder + "/documents.db-journal", 1), sideload,
                    { data.dir.path(), "0", folder });
            if (killed.exitCode != -1)
                return fail("the rebuild was not killed: " + outputOf(killed));
            if (!QFile::resize(folder + "/cache", QFileInfo(folder + "/cache").size() / 2)
                || !QFile::remove(folder + "/documents.db.bak") || !damageIndex(folder))
                return fail("cannot damage " + folder);
            QStringList said;
            startAgain(data.dir.path(), kRecoveryLine, &said);
            if (said.filter(QRegularExpression("neither the archive nor its backup opens$")).size() != 1)
                return fail("the folder is not one where nothing opens: " + said.join(" | "));
        }
        archiveBefore = fileSha256(folder + "/cache");
        descriptionBefore = fileSha256(folder + "/device.json");
        digestBefore = sideloadtest::everyFileDigest(folder);

        QStringList args;
        QString calls = kUnlink;
        QString file;
        const bool folderLoad = write == Write::FolderLoad || write == Write::FolderLoadUnopenable
            || write == Write::FolderLoadRecordsUnopenable;
        if (folderLoad) {
            // The volume's files, four documents more, with a newer time:
            // each is written anew.
            const QString source = data.source("vol1");
            if (!exported.writeTree(source, testkit::VolumeFolder(1)))
                return fail("no tree");
            const QDateTime later = QDateTime::currentDateTime().addDays(1);
            for (QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(later, QFileDevice::FileModificationTime))
                    return fail("cannot touch " + f.fileName());
            }
            args = QStringList { data.dir.path(), "2", source + "/MEDIUM.DAT" };
            calls = write == Write::FolderLoadRecordsUnopenable ? kUnlink : kSync;
            file = write == Write::FolderLoadRecordsUnopenable ? "cache.bak" : "cache";
        } else {
            const QString zip = data.source("export.zip");
            if (!QDir().mkpath(data.source(QString())) || !exported.writeExportZip(zip))
                return fail("no export");
            // Named anew, so that its description differs from the device's.
            R7KELDiskCacheItem item = itemOf(exported);
            item.name = QStringLiteral("Po imporcie");
            args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), item) };
            switch (write) {
            case Write::ImportBeforeCommit:
            case Write::ReplacementBeforeCommit:
                calls = kSync;
                file = "documents.db-journal";
                break;
            case Write::ImportCommitted:
                file = "device.json.bak";
                break;
            case Write::ImportDropping:
                file = "cache.bak";
                break;
            default:
                file = "documents.db.unopenable";
                break;
            }
        }
        const testkit::ProcessResult killed
            = syscalltrace::run(syscalltrace::killedAt(calls, folder + "/" + file, 1), sideload, args);
        if (killed.exitCode != -1 || !filesIn(folder).contains("writing"))
            return fail("the write was not killed: " + outputOf(killed) + "; it left " + listed(filesIn(folder)));
        if (write == Write::FolderLoadUnopenable
            && !QFile::resize(folder + "/cache", QFileInfo(folder + "/cache").size() / 2))
            return fail("cannot cut the archive short");
        if (write == Write::FolderLoadRecordsUnopenable)
            return recordUnopenable();
        return true;
    }

    // The signature of the archive's first directory record damaged, which
    // no open gets past, and the seal of the archive so damaged recorded in
    // the index, as an index committed with it would.
    bool recordUnopenable()
    {
        QFile archive(folder + "/cache");
        if (!archive.open(QIODevice::ReadWrite))
            return fail("cannot open the archive");
        const QByteArray bytes = archive.readAll();
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (end < 0 || end + 20 > bytes.size())
            return fail("no end record");
        const auto *at = reinterpret_cast<const uchar *>(bytes.constData()) + end + 16;
        const qint64 directory = qint64(at[0]) | qint64(at[1]) << 8 | qint64(at[2]) << 16 | qint64(at[3]) << 24;
        if (!archive.seek(directory) || archive.write("X", 1) != 1 || !archive.flush())
            return fail("cannot damage the directory");
        archive.close();
        const R7CacheArchive::Seal seal = R7CacheArchive::seal(folder + "/cache");
        if (seal.state != R7CacheArchive::Seal::State::Sealed)
            return fail("the damaged archive has no seal");
        sideloadtest::sql(folder,
            QStringLiteral("DELETE FROM kel WHERE param='archive'; INSERT INTO kel(param,value) VALUES('archive','%1');")
                .arg(seal.text));
        QString why;
        if (R7IndexTransaction::recordedArchive(folder, &why) != R7IndexTransaction::Recorded::Matches)
            return fail("the index does not record the damaged archive: " + why);
        return true;
    }
};

} // namespace

Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Keeps)
Q_DECLARE_METATYPE(Fault)

class RecoveryOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachStepOfTheStartCutOff_data();
    void eachStepOfTheStartCutOff();
};

void RecoveryOrderTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
}

void RecoveryOrderTest::eachStepOfTheStartCutOff_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<bool>("damagedBefore"); // the index damaged before the start that is cut off
    QTest::addColumn<bool>("damagedAfter"); // the index damaged after it, while its mark is left
    QTest::addColumn<Keeps>("keeps");
    QTest::addColumn<QString>("sequence"); // a line of the start uncut: the sequence that is cut
    const QString undoImport = "^Undoing the cut-off archive import in [^ ]*";
    const QString damaged = " \\(the index is damaged";
    const struct
    {
        const char *name;
        Write write;
        bool damagedBefore;
        Keeps keeps;
        QString sequence;
        bool damagedAfter = true;
    } rows[] = {
        // The import's undo: settled by its backups, or done whole.
        { "import before its commit, its index damaged: undone", Write::ImportBeforeCommit, true, Keeps::Before,
            undoImport + damaged },
        { "import before its commit: undone, its index damaged after", Write::ImportBeforeCommit, false,
            Keeps::Before, undoImport + ": the files from before it are back" },
        { "import after its commit, its index damaged: undone", Write::ImportCommitted, true, Keeps::Before,
            undoImport + damaged },
        // Finished, unless the first step is cut: the index then damaged
        // leaves the description's backup to undo it by.
        { "import after its commit: finished, its index damaged after", Write::ImportCommitted, false,
            Keeps::EitherPair, "^Finishing the cut-off archive import in " },
        { "import dropping its backups, its index damaged: settled by its archive", Write::ImportDropping, true,
            Keeps::Left, "^Settling the cut-off archive import in .*: the archive and the description it left" },
        { "import dropping its backups: finished, its index damaged after", Write::ImportDropping, false,
            Keeps::Left, "^Finishing the cut-off archive import in " },
        // Another writer settled by its archive, or undone.
        { "folder load, its index damaged: settled by its archive", Write::FolderLoad, true, Keeps::Left,
            "^Settling the cut-off folder load in .*: the archive it left is kept$" },
        { "folder load whose archive does not open, its index damaged: settled by its backup",
            Write::FolderLoadUnopenable, true, Keeps::Before,
            "^Settling the cut-off folder load in .*: the archive it left does not open, its backup is back$" },
        // Undone, unless the first step is cut: the index then damaged, the
        // archive it left stands.
        { "folder load: undone, its index damaged after", Write::FolderLoad, false, Keeps::EitherPair,
            "^Undoing the cut-off folder load in " },
        // An index left beside the backup would list the documents of the
        // archive that went.
        { "folder load whose index records an archive that does not open: settled by its backup",
            Write::FolderLoadRecordsUnopenable, false, Keeps::Before,
            "^The index in .* records an archive that does not open", false },
        // A write over a folder where nothing opens: undone and set back, or
        // what it replaced dropped.
        { "import over what does not open, before its commit, its index damaged: undone",
            Write::ReplacementBeforeCommit, true, Keeps::AsItWas, "^Undoing .*: what it replaced is back$" },
        { "import over what does not open, before its commit: undone, its index damaged after",
            Write::ReplacementBeforeCommit, false, Keeps::AsItWas, "^Undoing .*: what it replaced is back$" },
        { "import over what does not open, dropping it, its index damaged: what it replaced dropped",
            Write::ReplacementDropping, true, Keeps::Left, "^Dropping what the cut-off archive import in .* replaced" },
        { "import over what does not open, dropping it: what it replaced dropped, its index damaged after",
            Write::ReplacementDropping, false, Keeps::Left, "^Dropping what the cut-off archive import in .* replaced" },
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.write << row.damagedBefore << row.damagedAfter << row.keeps << row.sequence;
}

void RecoveryOrderTest::eachStepOfTheStartCutOff()
{
    QFETCH(Write, write);
    QFETCH(bool, damagedBefore);
    QFETCH(bool, damagedAfter);
    QFETCH(Keeps, keeps);
    QFETCH(QString, sequence);

    CutOff cutOff;
    QVERIFY2(cutOff.make(write), qPrintable(cutOff.failure));
    const QString name = QFileInfo(cutOff.folder).fileName();
    const QByteArray archiveLeft = fileSha256(cutOff.folder + "/cache");
    const QByteArray descriptionLeft = fileSha256(cutOff.folder + "/device.json");
    QVERIFY(archiveLeft != cutOff.archiveBefore);
    const QString scan = testkit::buildProgram("scan_runner");

    // A copy of the cut-off folder in a data folder of its own.
    struct Copy
    {
        sideloadtest::DataFolder data;
        QString folder;
    };
    const auto copy = [&](Copy *c) {
        c->folder = c->data.cacheRoot() + "/" + name;
        return copyFolder(cutOff.folder, c->folder) && (!damagedBefore || damageIndex(c->folder));
    };

    // The start recorded, uncut.
    Copy recorded;
    QVERIFY(copy(&recorded));
    const QString log = recorded.data.dir.filePath("trace.log");
    const testkit::ProcessResult uncut
        = syscalltrace::run(syscalltrace::recordingInto(log), scan, { recorded.data.dir.path() });
    QCOMPARE(uncut.exitCode, 0);
    const QStringList uncutSaid = QString::fromUtf8(uncut.err).split('\n', Qt::SkipEmptyParts).filter(kRecoveryLine);
    const QVector<Step> steps = syscalltrace::renamesAndRemovals(log, recorded.folder);
    QStringList texts;
    for (const Step &step : steps)
        texts << step.text;
    qInfo("%s: the write left %s; the start's steps: %s", QTest::currentDataTag(),
        qPrintable(listed(filesIn(cutOff.folder))), qPrintable(texts.join(", ")));
    QVERIFY(!steps.isEmpty());
    QVERIFY2(!uncutSaid.filter(QRegularExpression(sequence)).isEmpty(), qPrintable(uncutSaid.join('\n')));

    const auto pairName = [&](const QByteArray &archive, const QByteArray &description) {
        const auto of = [&](const QByteArray &sha, const QByteArray &before, const QByteArray &left) {
            return sha == before ? QStringLiteral("from before") : sha == left ? QStringLiteral("left") : sha;
        };
        return QStringLiteral("the archive %1, the description %2")
            .arg(of(archive, cutOff.archiveBefore, archiveLeft),
                of(description, cutOff.descriptionBefore, descriptionLeft));
    };
    QStringList wrong;
    for (const Fault fault : { Fault::Killed, Fault::FailsOnce }) {
        for (const Step &step : steps) {
            const QString cut = QStringLiteral("%1 (%2 of that file) %3")
                                    .arg(step.text)
                                    .arg(step.nth)
                                    .arg(fault == Fault::Killed ? "killed" : "failing once");
            Copy run;
            QVERIFY(copy(&run));
            const testkit::ProcessResult cutRun = syscalltrace::run(straceOf(step, run.folder, fault), scan,
                { run.data.dir.path() });
            const QStringList leftByTheCut = filesIn(run.folder);
            // A start that settled the folder all the same leaves nothing
            // for recovery to judge.
            if (damagedAfter && (leftByTheCut.contains("writing") || leftByTheCut.contains("writing.unopenable")))
                QVERIFY(damageIndex(run.folder));
            QStringList said;
            const QList<R7KELDiskCacheItem> items = startAgain(run.data.dir.path(), kRecoveryLine, &said);
            const QByteArray archive = fileSha256(run.folder + "/cache");
            const QByteArray description = fileSha256(run.folder + "/device.json");
            QStringList found;
            if (cutRun.exitCode != (fault == Fault::Killed ? -1 : 0))
                found << QStringLiteral("the cut start ended with %1").arg(cutRun.exitCode);
            if (items.size() != 1 || items.first().path != run.folder)
                found << "the device is not listed";
            if (keeps == Keeps::AsItWas) {
                if (sideloadtest::everyFileDigest(run.folder) != cutOff.digestBefore)
                    found << "not as it was: the folder holds " + listed(filesIn(run.folder));
            } else {
                const bool before = archive == cutOff.archiveBefore && description == cutOff.descriptionBefore;
                const bool left = archive == archiveLeft && description == descriptionLeft;
                if (!(keeps == Keeps::Before ? before : keeps == Keeps::Left ? left : before || left))
                    found << pairName(archive, description);
                const QStringList stray = strayFiles(run.data.cacheRoot());
                if (!stray.isEmpty())
                    found << "left: " + listed(stray);
                if (QFileInfo::exists(run.folder + "/documents.db")
                    && indexedDocuments(run.folder) != archiveDocuments(run.folder))
                    found << QStringLiteral("the index lists %1 documents, the archive holds %2")
                                 .arg(indexedDocuments(run.folder).size())
                                 .arg(archiveDocuments(run.folder).size());
            }
            qInfo("%s: %s: the cut left %s; the start said: %s; %s", QTest::currentDataTag(), qPrintable(cut),
                qPrintable(listed(leftByTheCut)), qPrintable(said.isEmpty() ? "nothing" : said.join(" | ")),
                qPrintable(found.isEmpty() ? "right" : found.join("; ")));
            if (!found.isEmpty())
                wrong << cut + ": " + found.join("; ");
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_GUILESS_MAIN(RecoveryOrderTest)
#include "tst_recoveryorder.moc"
