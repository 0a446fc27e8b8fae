// A device file that the system refuses to read, or fails to (EACCES, EIO),
// is no damaged file. Every judgement of a file of a device folder (the
// archive "cache" and its backup "cache.bak", the description "device.json"
// and its backup "device.json.bak", the index "documents.db") tells three
// cases apart: sound; damaged (its bytes were read and are no archive,
// description or database); cannot be read now (an open or a read failed).
// Where a file cannot be read now nothing is removed, put back, set aside or
// replaced, a write's mark stays, a write is refused and opening the device
// says so: the text names the file and why ("odczytać pliku „cache” (brak
// dostępu)", "(błąd wejścia-wyjścia)"), says that the data stay as they
// are ("dane pozostają bez zmian") and ends with the folder. The first start
// after the fault is gone does what a start that never had it does. A write
// that ends with the old files put back says that it failed, never that it
// succeeded.
//
// The faults are made by strace, in helper processes of their own: the
// start-up scan (scan_runner), opening the device (settle_runner, which runs
// R7FolderRecovery::settleMarked), the index rebuild and the import
// (sideload_runner) and a re-read (readout_runner). strace writes the calls
// it failed to a file, so each step is known to have met the fault or not.
//
// aFileTheUserCannotRead: the archive, or the description, of a sound device
// that the user may not read (every open refused, EACCES); its archive also
// holds an entry the device no longer lists. The device stays listed by the
// start, opening it says why, a re-read (of its folder, and as a new device)
// and an import are refused naming the file, and nothing changes: no file,
// no second folder for the device, the old entry still there. The fault
// gone, a re-read keeps that entry.
//
// eachJudgementOfAFileThatCannotBeRead: one table over the judgements the
// start, opening the device and a writer make, in a sound folder, in the
// folders a re-read and an import cut off before their commit left marked
// (and one where only the re-read's backup of the archive opens), and in
// unmarked folders whose archive, or description, is cut short beside a
// sound backup: each file's opens (for some, its reads) failing with EIO or
// EACCES, always, once or four times. The start, opening the device and the
// writer run one after the other under the fault, each in its own process.
// A step that met the fault left the folder as it was (byte for byte, no
// second folder), the start still lists the device, and opening it and the
// writer say which file could not be read; then, the fault gone, the same
// steps leave what they leave on a copy that never had it (the same files,
// the readout's time aside, and the same result of the writer). A row whose
// file no step read is skipped once that holds. Among the rows, the cases
// found: a re-read that took a
// failed open for an archive that does not open and dropped it, with an
// entry only it held; an unmarked folder whose sound backup was removed as
// stale; a description that could not be read hiding its device, a second
// folder made for it; an import whose seal of its new archive could not open
// it, which put the old files back and said it had succeeded.
//
// eachLookThatFails: the same steps and the same two runs, the faults on the
// looks (stat, lstat, statx, access) at each device file, its backups and
// the mark, and on the listing of the folder, once and always, with EIO as
// a failing disk or a network share gives it. Only the system's "no such
// file" makes a file missing: a look that failed decides nothing. Among the
// folders, an unmarked one whose newer archive sits beside an older
// "cache.bak" (a drop that failed), and an import cut off at its first sync.
// Among the rows, the cases found: an import of a damaged export over the
// device that, refused, removed the device's whole folder after one failed
// look at its description; a re-read that made a new archive over the old
// one and said it succeeded; a cut-off import whose archive's backup a
// failed look hid, undone but for its archive; the older backup renamed
// over the newer archive; a mark whose look failed, its import taken for
// finished and every backup removed as stale.
//
// aFolderTheStartCannotWhollyRead: an import over the device killed in its
// copy (its backups, the part of its copy and its mark, no archive or
// description in place), then its mark refused (EACCES), or the listing of
// its folder failing (EIO). The start lists it (by the description's backup,
// or by its folder), changes nothing and removes nothing; where the mark
// cannot be read, opening and importing the export again name the mark, and
// the device can be removed from the program.
#include "R7FolderRecovery.h"

#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"

#include <QtTest>

using namespace readouttest;
using namespace writertest;

namespace {

const QString kOpens = QStringLiteral("open,openat");
// Every way the program, Qt and SQLite look at a file without opening it.
const QString kLooks = QStringLiteral("access,faccessat,faccessat2,stat,lstat,newfstatat,statx");
// The listing of the folder itself (Fault::file empty).
const QString kListing = QStringLiteral("getdents64");
const QString kReads = QStringLiteral("read,pread64");
const QString kSync = QStringLiteral("fsync,fdatasync");
// The entry of the sound folder's archive that the device no longer lists.
const QString kOlderEntry = QStringLiteral("NOTES/OLDER.BIN");
// Fault::when: the import's seal of its new archive fails, and every open
// of it after that (strace's "N+", N found on a recording).
const QString kFromTheSeal = QStringLiteral("seal");

// The folders the rows start from, each kept aside.
enum class State {
    // A known device's three files; its archive holds an entry the device no
    // longer lists (kOlderEntry).
    Sound,
    // A re-read killed at the first sync of its archive: "writing",
    // "cache.bak" and the index's journal beside the appended archive.
    Reread,
    // The same, then its archive cut short and its index overwritten: only
    // the backup opens, and recovery settles the folder by it.
    RereadBackupOnly,
    // An import of an export over the device killed at the first sync of its
    // index's journal, before its commit: "writing", "device.json.bak",
    // "cache.bak" and "documents.db.bak" beside its new files.
    Import,
    // No mark: the archive cut short, "cache.bak" the sound archive, and
    // "device.json.bak" a copy of the description.
    Unmarked,
    // No mark: the description cut short, "device.json.bak" the sound one.
    DescriptionCutShort,
    // No mark: the archive of a re-read four documents further beside
    // "cache.bak", the archive from before it (its drop failed).
    StaleBackup,
    // An import of an export over the device killed at the first sync of
    // the folder: its mark there, nothing backed up yet.
    ImportCutEarly,
};
const char *const kStateNames[] = { "sound", "re-read cut off", "re-read cut off, only its backup opens",
    "import cut off", "unmarked, archive cut short", "unmarked, description cut short",
    "unmarked, an older backup beside the archive", "import cut off at its first sync" };
constexpr int kStates = 8;

// The third step of a row, after the start and opening the device.
enum class Writer {
    Rebuild, // the index rebuild opening the device offers (sideload_runner DATA 0 FOLDER)
    Reread, // a re-read of the known device (readout_runner DATA ITEM FOLDER VOLUME)
    RereadAsNew, // a re-read of the device as a new one (readout_runner DATA ITEM - VOLUME)
    Import, // an import of an export of the device (sideload_runner DATA 1 ZIP ITEM)
    ImportDamaged, // the same of an export with one damaged document: refused
    FolderLoad, // a folder load of a journal volume of the device (sideload_runner DATA 2 MEDIUM.DAT)
};
const char *const kWriterNames[] = { "the rebuild", "the re-read", "the re-read as a new device", "the import",
    "the import of a damaged export", "the folder load" };

// The calls of one file of the device folder that fail.
struct Fault
{
    QString file;
    QString calls; // kOpens, kReads, kLooks or kListing; empty `file` for the folder
    QString error; // "EIO" or "EACCES"
    QString when; // strace's when= (each thread counts for itself); empty: every call
    QString text() const
    {
        QString how = "when=" + when;
        if (when.isEmpty())
            how = QStringLiteral("always");
        else if (when == QLatin1String("1"))
            how = QStringLiteral("once");
        else if (when == QLatin1String("1..4"))
            how = QStringLiteral("four times");
        else if (when == kFromTheSeal)
            how = QStringLiteral("from the seal's open on");
        QString kind = calls == kOpens ? QStringLiteral("opens")
            : calls == kReads          ? QStringLiteral("reads")
            : calls == kListing        ? QStringLiteral("listings")
            : calls.contains("stat")   ? QStringLiteral("looks")
                                       : QStringLiteral("accesses");
        if (calls.contains("stat") && calls.contains("open"))
            kind += QStringLiteral(" and opens");
        return QStringLiteral("%1 %2 %3 %4").arg(file.isEmpty() ? QStringLiteral("the folder") : file, kind, error, how);
    }
};

} // namespace

Q_DECLARE_METATYPE(Fault)

namespace {

// One helper process of a row, and what it did.
struct Step
{
    QString what;
    testkit::ProcessResult result;
    bool hit = false; // strace failed one of its calls
    bool looked = false; // whether `changed` was looked at
    bool changed = false; // a file of the device folder changed, came or went
    QStringList folders; // the device folders of the data folder after it
    qint64 ms = 0; // how long it ran
    QString text() const { return QString::fromUtf8(result.out).trimmed(); }
    QString summary() const
    {
        QString shown = text().replace('\n', " | ");
        if (shown.size() > 150)
            shown = shown.left(150) + "…";
        QString change;
        if (looked)
            change = changed ? QStringLiteral(", changed the folder") : QStringLiteral(", folder unchanged");
        return QStringLiteral("%1%2: exit %3 (%4 ms)%5%6: %7")
            .arg(what, hit ? " [fault met]" : "")
            .arg(result.exitCode)
            .arg(ms)
            .arg(change)
            .arg(folders.size() == 1 ? QString() : QStringLiteral(", %1 device folders").arg(folders.size()))
            .arg(shown.isEmpty() ? QStringLiteral("(nothing)") : shown);
    }
};

QString summaries(const QVector<Step> &steps)
{
    QStringList lines;
    for (const Step &step : steps)
        lines << "  " + step.summary();
    return lines.join('\n');
}

// Whether the start's listing (scan_runner) has a line for the folder; its
// unique number may be empty.
bool lists(const Step &start, const QString &folder)
{
    for (const QString &line : start.text().split('\n', Qt::SkipEmptyParts)) {
        if (line == folder || line.endsWith(' ' + folder))
            return true;
    }
    return false;
}

// Whether the fault is on looks or listings rather than on opens or reads.
bool isLook(const Fault &fault)
{
    return fault.calls != kOpens && fault.calls != kReads;
}

// A writer that met a look failing once in its own start-up scan, which
// then listed the device by its folder alone, finds the device's folder as
// it makes a new one and is refused, rightly, as a second folder of a device
// already listed.
bool sameDeviceRefusal(const QString &message, const Fault &fault)
{
    return isLook(fault) && fault.when == QLatin1String("1")
        && message.contains(QStringLiteral("jest już w pamięci podręcznej programu"));
}

// What a row found, each finding on a line of the log of its own (QTest cuts
// a failure's text at 1023 bytes); the failure's text counts them.
QString findings(const QStringList &found)
{
    for (const QString &finding : found)
        qInfo("finding: %s", qPrintable(finding));
    return QStringLiteral("%1 finding(s), each logged above as \"finding: \"").arg(found.size());
}

// What a run of the steps left: what a row's run after its fault is held to.
struct Ending
{
    QString digest; // contentDigest of the folder
    int exitCode = 0; // the writer's
    QString text; // the writer's, the folder's path as "FOLDER" and the data folder's as "DATA"
    QStringList folders; // the device folders
};

// The lines in which two digests differ.
QString digestDifference(const QString &got, const QString &wanted)
{
    const QStringList a = got.split('\n', Qt::SkipEmptyParts);
    const QStringList b = wanted.split('\n', Qt::SkipEmptyParts);
    QStringList only;
    for (const QString &line : a) {
        if (!b.contains(line))
            only << "here " + line.section(' ', 0, 0);
    }
    for (const QString &line : b) {
        if (!a.contains(line))
            only << "there " + line.section(' ', 0, 0);
    }
    return only.join(", ");
}

} // namespace

class UnreadableFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aFileTheUserCannotRead_data();
    void aFileTheUserCannotRead();
    void eachJudgementOfAFileThatCannotBeRead_data();
    void eachJudgementOfAFileThatCannotBeRead();
    void eachLookThatFails_data();
    void eachLookThatFails();
    void aFolderTheStartCannotWhollyRead_data();
    void aFolderTheStartCannotWhollyRead();

private:
    // A data folder holding a copy of the folder kept for `state`.
    QString copyInto(const Cache &data, State state) const
    {
        const QString from = m_base[int(state)];
        const QString folder = data.cacheRoot() + "/" + QFileInfo(from).fileName();
        return copyFolder(from, folder) ? folder : QString();
    }
    QString program(Writer writer) const
    {
        return testkit::buildProgram(
            writer == Writer::Reread || writer == Writer::RereadAsNew ? "readout_runner" : "sideload_runner");
    }
    QStringList writerArgs(Writer writer, const Cache &data, const QString &folder) const
    {
        switch (writer) {
        case Writer::Rebuild:
            break;
        case Writer::Reread:
        case Writer::RereadAsNew:
            return { data.dir.path(), writeItem(data.dir.filePath("item.json"), m_item),
                writer == Writer::Reread ? folder : QStringLiteral("-"), QString::number(m_sim->volume) };
        case Writer::Import:
        case Writer::ImportDamaged:
            return { data.dir.path(), "1", writer == Writer::Import ? m_export : m_damagedExport,
                writeItem(data.dir.filePath("export.json"), itemOf(*m_sim->builder)) };
        case Writer::FolderLoad:
            return { data.dir.path(), "2", m_volume + "/MEDIUM.DAT" };
        }
        return { data.dir.path(), "0", folder };
    }
    // One helper process on the data folder, under `fault` when there is one.
    // *digest: the folder's files before it (everyFileSha256), then after it;
    // null: not looked at.
    Step run(const QString &what, const QString &program, const QStringList &args, const Cache &data,
        const QString &folder, const Fault *fault, QString *digest) const;
    // The start, opening the device, and the writer, each in its own
    // process, under `fault` when there is one.
    QVector<Step> steps(const Cache &data, const QString &folder, Writer writer, const Fault *fault) const;
    Ending endingOf(const Cache &data, const QString &folder, const Step &writer) const;
    // The steps without any fault on a copy of the folder kept for `state`.
    Ending control(State state, Writer writer);
    // A row of the table of one kind of fault: both runs of the steps, and
    // what went wrong in them.
    void checkRow(State state, const Fault &fault, Writer writer, bool named);
    // Empty when the step (the `index`th of steps()) kept the device listed
    // and in one folder and, where it met the fault, left the folder as it
    // was and said what it should (`named`: the writer's refusal names the
    // file, else it only says it failed); else what it did.
    QString judged(const Step &step, int index, const QString &folder, const Fault &fault, bool named) const;

    // The simulator's device, read once, then moved on by four documents.
    std::unique_ptr<SimDevice> m_sim;
    std::unique_ptr<Cache> m_made;
    R7KELDiskCacheItem m_item;
    // The folders of State, kept aside.
    QString m_base[kStates];
    // An export of the device, and one with a damaged document.
    QString m_export;
    QString m_damagedExport;
    // A journal volume of the device, as a copied folder.
    QString m_volume;
    // Which open of "cache" (as strace counts them in their thread) is the
    // seal of the import's new archive.
    int m_sealOpen = 0;
    QHash<QString, Ending> m_controls;
    mutable int m_logs = 0;
};

void UnreadableFilesTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0,
        "strace cannot trace here (ptrace refused?)");
    testkit::SimOptions options;
    options.maxSeconds = 3600; // it serves every row, and a loaded machine runs them for minutes
    m_sim = std::make_unique<SimDevice>(smallDevice(), options);
    QVERIFY(m_sim->start(Front::Udp));
    m_made = std::make_unique<Cache>();
    const PhaseRun first = runPhase(
        m_made->phase2(itemFor(*m_sim->sim, Front::Udp, m_sim->volume, m_sim->builder->deviceType())).get(), true);
    QCOMPARE(first.result().status, 0);
    m_item = first.item;
    // The import names the same device.
    QCOMPARE(m_item.uniq, itemOf(*m_sim->builder).uniq);
    const QString folder = m_item.path;
    const QString name = QFileInfo(folder).fileName();
    const auto keep = [&](State state, const QString &from) {
        m_base[int(state)] = m_made->dir.filePath(QStringLiteral("base-%1/").arg(int(state)) + name);
        return copyFolder(from, m_base[int(state)]);
    };

    // The sound folder: an entry the device does not list added to its
    // archive, and the index made again over that archive, so that it
    // records it.
    QVERIFY(addZipEntry(folder + "/cache", kOlderEntry, QByteArray("kept from an older readout\n").repeated(20)));
    const testkit::ProcessResult rebuilt
        = testkit::runProcess(testkit::buildProgram("sideload_runner"), { m_made->dir.path(), "0", folder });
    QVERIFY2(rebuilt.exitCode == 0, qPrintable(outputOf(rebuilt)));
    QVERIFY(zipEntries(folder + "/cache").contains(kOlderEntry));
    QVERIFY(keep(State::Sound, folder));
    m_export = m_made->source("export.zip");
    QVERIFY(QDir().mkpath(m_made->source(QString())) && m_sim->builder->writeExportZip(m_export));
    {
        testkit::ZipOptions damaged;
        // The fourth document of the volume the device serves.
        QStringList served;
        for (const testkit::BuiltDocument &doc : m_sim->builder->documents()) {
            if (doc.volume == m_sim->volume)
                served << QString::number(doc.volume) + "/" + doc.entry.section('/', 1);
        }
        QVERIFY(served.size() > 3);
        damaged.badCrcNames = QStringList { served.at(3) };
        m_damagedExport = m_made->source("damaged.zip");
        QVERIFY(m_sim->builder->writeExportZip(m_damagedExport, damaged));
    }
    m_sim->advance(4);
    m_volume = m_made->source("vol1");
    QVERIFY(m_sim->builder->writeTree(m_volume, testkit::VolumeFolder(1)));

    {
        Cache data;
        const QString f = copyInto(data, State::Sound);
        const testkit::ProcessResult killed = syscalltrace::run(syscalltrace::killedAt(kSync, f + "/cache", 1),
            program(Writer::Reread), writerArgs(Writer::Reread, data, f));
        QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
        const QStringList files = filesIn(f);
        QVERIFY2(files.contains("writing") && files.contains("cache.bak"), qPrintable(listed(files)));
        QVERIFY(keep(State::Reread, f));
    }
    {
        QVERIFY(keep(State::RereadBackupOnly, m_base[int(State::Reread)]));
        const QString f = m_base[int(State::RereadBackupOnly)];
        QVERIFY(QFile::resize(f + "/cache", QFileInfo(f + "/cache").size() / 2));
        QVERIFY(sideloadtest::writeFile(f + "/documents.db", QByteArray(4096, 'x')));
    }
    {
        Cache data;
        const QString f = copyInto(data, State::Sound);
        const testkit::ProcessResult killed
            = syscalltrace::run(syscalltrace::killedAt(kSync, f + "/documents.db-journal", 1), program(Writer::Import),
                writerArgs(Writer::Import, data, f));
        QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
        const QStringList files = filesIn(f);
        for (const char *file : { "writing", "device.json.bak", "cache.bak", "documents.db.bak" })
            QVERIFY2(files.contains(file), qPrintable(listed(files)));
        QVERIFY(keep(State::Import, f));
    }
    {
        QVERIFY(keep(State::Unmarked, m_base[int(State::Sound)]));
        const QString f = m_base[int(State::Unmarked)];
        QVERIFY(QFile::copy(f + "/cache", f + "/cache.bak"));
        QVERIFY(QFile::copy(f + "/device.json", f + "/device.json.bak"));
        QVERIFY(QFile::resize(f + "/cache", QFileInfo(f + "/cache").size() / 2));
    }
    {
        QVERIFY(keep(State::DescriptionCutShort, m_base[int(State::Sound)]));
        const QString f = m_base[int(State::DescriptionCutShort)];
        QVERIFY(QFile::copy(f + "/device.json", f + "/device.json.bak"));
        QVERIFY(QFile::resize(f + "/device.json", QFileInfo(f + "/device.json").size() / 2));
    }
    {
        Cache data;
        const QString f = copyInto(data, State::Sound);
        const testkit::ProcessResult reread = testkit::runProcess(
            program(Writer::Reread), writerArgs(Writer::Reread, data, f), {}, syscalltrace::environment());
        QVERIFY2(reread.exitCode == 0, qPrintable(outputOf(reread)));
        QVERIFY(QFile::copy(m_base[int(State::Sound)] + "/cache", f + "/cache.bak"));
        QVERIFY(keep(State::StaleBackup, f));
    }
    {
        Cache data;
        const QString f = copyInto(data, State::Sound);
        const testkit::ProcessResult killed = syscalltrace::run(
            syscalltrace::killedAt(kSync, f, 1), program(Writer::Import), writerArgs(Writer::Import, data, f));
        QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
        QVERIFY2(filesIn(f).contains("writing"), qPrintable(listed(filesIn(f))));
        QVERIFY(keep(State::ImportCutEarly, f));
    }
    for (int state = 0; state < kStates; ++state) {
        qInfo("%s: %s", kStateNames[state], qPrintable(listed(filesIn(m_base[state]))));
        // The digests the rows take after each step are python's.
        QCOMPARE(everyFileSha256(m_base[state]), sideloadtest::everyFileDigest(m_base[state]));
    }

    // The seal of the import's new archive: once the old archive went to
    // "cache.bak", the import opens its new one for its check and its index,
    // then for the seal (R7CacheArchive::seal's), its last open of "cache";
    // counted as strace counts the calls that reach "cache".
    {
        Cache data;
        const QString f = copyInto(data, State::Sound);
        const QString log = data.dir.filePath("import.strace");
        const testkit::ProcessResult recorded
            = syscalltrace::run(syscalltrace::recordingInto(log) << "-P" << f + "/cache", program(Writer::Import),
                writerArgs(Writer::Import, data, f));
        QVERIFY2(recorded.exitCode == 0, qPrintable(outputOf(recorded)));
        bool setAside = false;
        for (const syscalltrace::Call &call : syscalltrace::calls(log)) {
            if (call.name.startsWith("rename") && call.paths.size() == 2 && call.paths.at(0) == f + "/cache"
                && call.paths.at(1) == f + "/cache.bak") {
                setAside = true;
            } else if (setAside && call.name == "openat") {
                m_sealOpen = call.ordinal;
            }
        }
        QVERIFY2(m_sealOpen > 0, "no seal of the import's archive in its recording");
        qInfo("the seal of the import's archive is open %d of \"cache\" in its thread", m_sealOpen);
    }
}

Step UnreadableFilesTest::run(const QString &what, const QString &program, const QStringList &args, const Cache &data,
    const QString &folder, const Fault *fault, QString *digest) const
{
    Step step;
    step.what = what;
    QElapsedTimer timer;
    timer.start();
    if (fault) {
        const QString log = data.dir.filePath(QStringLiteral("fault-%1.strace").arg(++m_logs));
        const QString when = fault->when == kFromTheSeal ? QString::number(m_sealOpen) + QLatin1Char('+') : fault->when;
        // A fault without a file is the folder's own.
        const QString path = fault->file.isEmpty() ? folder : folder + "/" + fault->file;
        step.result
            = syscalltrace::run(syscalltrace::failingCalls(fault->calls, path, fault->error, when, log), program, args);
        step.hit = syscalltrace::injected(log);
    } else {
        step.result = testkit::runProcess(program, args, {}, syscalltrace::environment());
    }
    step.ms = timer.elapsed();
    if (digest) {
        const QString after = everyFileSha256(folder);
        step.looked = true;
        step.changed = after != *digest;
        *digest = after;
    }
    step.folders = data.deviceFolders();
    return step;
}

QVector<Step> UnreadableFilesTest::steps(
    const Cache &data, const QString &folder, Writer writer, const Fault *fault) const
{
    // Without a fault, what the steps change is not looked at.
    QString digest = fault ? everyFileSha256(folder) : QString();
    QString *const before = fault ? &digest : nullptr;
    QVector<Step> steps;
    steps << run("the start", testkit::buildProgram("scan_runner"), { data.dir.path() }, data, folder, fault, before);
    steps << run("opening", testkit::buildProgram("settle_runner"), { folder }, data, folder, fault, before);
    steps << run(
        kWriterNames[int(writer)], program(writer), writerArgs(writer, data, folder), data, folder, fault, before);
    return steps;
}

Ending UnreadableFilesTest::endingOf(const Cache &data, const QString &folder, const Step &writer) const
{
    Ending ending;
    ending.digest = contentDigest(folder);
    ending.exitCode = writer.result.exitCode;
    ending.text = writer.text().replace(folder, "FOLDER").replace(data.dir.path(), "DATA");
    ending.folders = writer.folders;
    return ending;
}

Ending UnreadableFilesTest::control(State state, Writer writer)
{
    const QString key = QStringLiteral("%1 %2").arg(int(state)).arg(int(writer));
    if (!m_controls.contains(key)) {
        Cache data;
        const QString folder = copyInto(data, state);
        const QVector<Step> clean = steps(data, folder, writer, nullptr);
        m_controls.insert(key, endingOf(data, folder, clean.last()));
        qInfo("without a fault (%s, %s):\n%s", kStateNames[int(state)], kWriterNames[int(writer)],
            qPrintable(summaries(clean)));
    }
    return m_controls.value(key);
}

QString UnreadableFilesTest::judged(
    const Step &step, int index, const QString &folder, const Fault &fault, bool named) const
{
    QStringList found;
    if (index == 0 && !lists(step, folder))
        found << "it does not list the device";
    if (step.folders.size() != 1)
        found << QStringLiteral("%1 device folders after it").arg(step.folders.size());
    if (!step.hit)
        return found.join("; ");
    // A writer whose one failed read was followed by reads that went
    // through judged the file by those: it may write, and what it leaves is
    // compared with a run without the fault below. So may one whose failed
    // look decided nothing (Qt's own look before it replaces a file).
    const QString text = step.text();
    const bool readAgain = (fault.when == QLatin1String("1") || isLook(fault)) && index == 2
        && step.result.exitCode == 0;
    if (readAgain)
        return found.join("; ");
    if (step.changed)
        found << "it changed the folder, now " + listed(filesIn(folder));
    if (index == 1) {
        const QString message = text.section(' ', 1);
        // A mark that cannot be looked at is one that cannot be read.
        const R7FolderRecovery::Outcome wanted = fault.file == QLatin1String("writing")
            ? R7FolderRecovery::Outcome::MarkUnreadable
            : R7FolderRecovery::Outcome::Undecided;
        const bool markUnreadable = wanted == R7FolderRecovery::Outcome::MarkUnreadable;
        if (text.section(' ', 0, 0) != QString::number(int(wanted)))
            found << "opening gave " + (text.isEmpty() ? QStringLiteral("nothing") : text);
        else if (const QString problem = markUnreadable
                     ? QString()
                     : unreadableRefusalProblem(message, folder, fault.file, fault.error);
                 !problem.isEmpty())
            found << "opening said: " + message + " (" + problem + ")";
    } else if (index == 2) {
        // readout_runner prints its status before the message.
        const QString message = step.what.contains("re-read") ? text.section(' ', 1) : text;
        if (step.result.exitCode <= 0 || message.isEmpty())
            found << QStringLiteral("it ended with %1: %2").arg(step.result.exitCode).arg(text);
        else if (named && !sameDeviceRefusal(message, fault)) {
            if (const QString problem = unreadableRefusalProblem(message, folder, fault.file, fault.error);
                !problem.isEmpty())
                found << "it was refused with: " + message + " (" + problem + ")";
        }
    }
    return found.join("; ");
}

void UnreadableFilesTest::aFileTheUserCannotRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the archive") << "cache";
    QTest::newRow("the description") << "device.json";
}

void UnreadableFilesTest::aFileTheUserCannotRead()
{
    QFETCH(QString, file);
    const Fault fault { file, kOpens, "EACCES", QString() };
    const Ending wanted = control(State::Sound, Writer::Reread);
    Cache data;
    const QString folder = copyInto(data, State::Sound);
    QVERIFY(!folder.isEmpty());
    const QString before = sideloadtest::everyFileDigest(folder);
    QString digest = everyFileSha256(folder);

    QVector<Step> faulted;
    faulted << run(
        "the start", testkit::buildProgram("scan_runner"), { data.dir.path() }, data, folder, &fault, &digest);
    faulted << run("opening", testkit::buildProgram("settle_runner"), { folder }, data, folder, &fault, &digest);
    // A re-read as a new device of a device whose description reads is
    // refused as one already known.
    for (const Writer writer : { Writer::Reread, Writer::RereadAsNew, Writer::Import }) {
        if (writer == Writer::RereadAsNew && file != QLatin1String("device.json"))
            continue;
        faulted << run(kWriterNames[int(writer)], program(writer), writerArgs(writer, data, folder), data, folder,
            &fault, &digest);
    }
    const QString digestWhileFault = sideloadtest::everyFileDigest(folder);
    const bool olderWhileFault = zipEntries(folder + "/cache").contains(kOlderEntry);

    // The fault gone: opening, then a re-read.
    const Step opened
        = run("opening", testkit::buildProgram("settle_runner"), { folder }, data, folder, nullptr, nullptr);
    const Step reread = run(kWriterNames[int(Writer::Reread)], program(Writer::Reread),
        writerArgs(Writer::Reread, data, folder), data, folder, nullptr, nullptr);
    const Ending ended = endingOf(data, folder, reread);
    qInfo("%s cannot be read (every open EACCES):\n%s\nthe fault gone:\n  %s\n  %s", qPrintable(file),
        qPrintable(summaries(faulted)), qPrintable(opened.summary()), qPrintable(reread.summary()));

    QStringList found;
    for (int i = 0; i < faulted.size(); ++i) {
        const Step &step = faulted.at(i);
        QStringList wrong;
        if (i == 0 && !lists(step, folder))
            wrong << "it does not list the device";
        if (step.folders.size() != 1)
            wrong << QStringLiteral("%1 device folders after it").arg(step.folders.size());
        if (step.changed)
            wrong << "it changed the folder, now " + listed(filesIn(folder));
        const QString text = step.text();
        if (i > 0) {
            // What opening says after its outcome, a re-read after its status.
            const QString message = i == 1 || step.what.contains("re-read") ? text.section(' ', 1) : text;
            const QString code = i == 1 ? text.section(' ', 0, 0) : QString::number(step.result.exitCode);
            const bool refused = i == 1 ? code == QString::number(int(R7FolderRecovery::Outcome::Undecided))
                                        : step.result.exitCode > 0;
            const QString problem = unreadableRefusalProblem(message, folder, file, fault.error);
            if (!refused || !problem.isEmpty())
                wrong << QStringLiteral("it gave %1: %2%3")
                             .arg(code, message.isEmpty() ? QStringLiteral("nothing") : message,
                                 problem.isEmpty() ? QString() : " (" + problem + ")");
        }
        if (!wrong.isEmpty())
            found << step.what + ": " + wrong.join("; ");
    }
    if (digestWhileFault != before)
        found << "the folder changed while the fault lasted: " + digestDifference(digestWhileFault, before);
    if (!olderWhileFault)
        found << kOlderEntry + " is gone from the archive";
    if (opened.text() != QLatin1String("0"))
        found << "the fault gone, opening gave " + opened.text();
    if (reread.result.exitCode != 0 || !zipEntries(folder + "/cache").contains(kOlderEntry))
        found << QStringLiteral("the fault gone, the re-read ended with %1 (%2), the archive %3 %4")
                     .arg(reread.result.exitCode)
                     .arg(reread.text())
                     .arg(zipEntries(folder + "/cache").contains(kOlderEntry) ? "holds" : "lacks", kOlderEntry);
    if (ended.digest != wanted.digest || ended.folders != wanted.folders)
        found << "the fault gone, the re-read did not leave what it leaves without the fault: "
                + digestDifference(ended.digest, wanted.digest) + "; device folders: " + listed(ended.folders);
    QVERIFY2(found.isEmpty(), qPrintable(findings(found)));
}

void UnreadableFilesTest::eachJudgementOfAFileThatCannotBeRead_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("named"); // the writer's refusal names the file; else it only says it failed
    // What the rows that showed a fault guard, in their names.
    const auto caseOf = [](State state, const Fault &fault, Writer writer) -> QString {
        if (state == State::Sound && fault.file == "cache" && fault.when == "1..4" && writer == Writer::Reread)
            return QStringLiteral("the entry the device no longer lists stays");
        if (state == State::Unmarked && fault.file == "cache.bak" && fault.calls == kOpens && fault.when == "1..4")
            return QStringLiteral("the only sound archive stays");
        if (state == State::Sound && fault.file == "device.json" && fault.calls == kOpens)
            return QStringLiteral("no second folder");
        if (fault.when == kFromTheSeal)
            return QStringLiteral("a failed commit is no success");
        return QString();
    };
    const auto row = [&](State state, const Fault &fault, Writer writer = Writer::Rebuild, bool named = true) {
        QString tag
            = QStringLiteral("%1: %2; %3").arg(kStateNames[int(state)], fault.text(), kWriterNames[int(writer)]);
        const QString item = caseOf(state, fault, writer);
        if (!item.isEmpty())
            tag += " (" + item + ")";
        QTest::newRow(qPrintable(tag)) << int(state) << fault << int(writer) << named;
    };
    // Every file of each folder, each of its opens failing.
    const QVector<QPair<State, QStringList>> files {
        { State::Sound, { "cache", "device.json", "documents.db" } },
        { State::Reread, { "cache", "cache.bak", "device.json", "documents.db" } },
        { State::RereadBackupOnly, { "cache.bak", "documents.db" } },
        { State::Import, { "cache", "cache.bak", "device.json", "device.json.bak", "documents.db" } },
        { State::Unmarked, { "cache", "cache.bak", "device.json", "device.json.bak", "documents.db" } },
        { State::DescriptionCutShort, { "device.json", "device.json.bak" } },
    };
    for (const auto &state : files) {
        for (const QString &file : state.second) {
            for (const char *error : { "EIO", "EACCES" })
                row(state.first, { file, kOpens, error, QString() });
        }
    }
    // Where a second open could tell: the archives and the descriptions
    // that are read, their first open failing, or their first four.
    const QVector<QPair<State, QStringList>> read {
        { State::Reread, { "cache", "device.json" } },
        { State::RereadBackupOnly, { "cache.bak" } },
        { State::Import, { "cache", "device.json" } },
        { State::Unmarked, { "cache", "cache.bak", "device.json" } },
        { State::DescriptionCutShort, { "device.json.bak" } },
    };
    for (const auto &state : read) {
        for (const QString &file : state.second) {
            for (const char *when : { "1", "1..4" })
                row(state.first, { file, kOpens, "EIO", when });
        }
    }
    // An archive cut short whose first open fails: it is read again before
    // it is taken for damaged.
    row(State::RereadBackupOnly, { "cache", kOpens, "EIO", "1" });
    // The sound backup beside an archive cut short, refused four times.
    row(State::Unmarked, { "cache.bak", kOpens, "EACCES", "1..4" });
    // The file opens, and its reads fail.
    row(State::Sound, { "cache", kReads, "EIO", QString() });
    row(State::Sound, { "device.json", kReads, "EIO", QString() });
    row(State::Sound, { "documents.db", kReads, "EIO", QString() });
    row(State::Reread, { "cache", kReads, "EIO", QString() });
    row(State::Reread, { "documents.db", kReads, "EIO", QString() });
    row(State::Unmarked, { "cache.bak", kReads, "EIO", QString() });
    row(State::DescriptionCutShort, { "device.json.bak", kReads, "EIO", QString() });
    // A re-read of the sound device, the first four opens of its archive
    // failing; a description that cannot be read, and the device written
    // as a new one; an import whose seal of its new archive fails.
    for (const char *error : { "EIO", "EACCES" })
        row(State::Sound, { "cache", kOpens, error, "1..4" }, Writer::Reread);
    row(State::Sound, { "device.json", kOpens, "EACCES", QString() }, Writer::RereadAsNew);
    row(State::Sound, { "device.json", kOpens, "EIO", "1..4" }, Writer::RereadAsNew);
    row(State::Sound, { "device.json", kOpens, "EACCES", QString() }, Writer::Import);
    row(State::Sound, { "cache", kOpens, "EIO", kFromTheSeal }, Writer::Import, false);
}

void UnreadableFilesTest::eachJudgementOfAFileThatCannotBeRead()
{
    QFETCH(int, state);
    QFETCH(Fault, fault);
    QFETCH(int, writer);
    QFETCH(bool, named);
    checkRow(State(state), fault, Writer(writer), named);
}

void UnreadableFilesTest::checkRow(State state, const Fault &fault, Writer writer, bool named)
{
    const Ending wanted = control(state, writer);
    Cache data;
    const QString folder = copyInto(data, state);
    QVERIFY(!folder.isEmpty());
    const QVector<Step> faulted = steps(data, folder, writer, &fault);
    // A writer that stood a failed look is held to what it leaves without
    // one, as it left it; the start after it must still list the device.
    const bool stood = isLook(fault) && faulted.last().result.exitCode == 0;
    const QVector<Step> after = stood
        ? QVector<Step> { run("the start", testkit::buildProgram("scan_runner"), { data.dir.path() }, data, folder,
            nullptr, nullptr) }
        : steps(data, folder, writer, nullptr);
    const Ending ended = endingOf(data, folder, stood ? faulted.last() : after.last());
    qInfo("%s\nunder the fault:\n%s\nthe fault gone:\n%s", QTest::currentDataTag(), qPrintable(summaries(faulted)),
        qPrintable(summaries(after)));

    QStringList found;
    bool met = false;
    for (int i = 0; i < faulted.size(); ++i) {
        met = met || faulted.at(i).hit;
        const QString wrong = judged(faulted.at(i), i, folder, fault, named);
        if (!wrong.isEmpty())
            found << faulted.at(i).what + ": " + wrong;
    }
    if (!lists(after.first(), folder))
        found << "the fault gone, the start does not list the device";
    if (ended.digest != wanted.digest)
        found << "the fault gone, the folder is not what the steps leave without it: "
                + digestDifference(ended.digest, wanted.digest);
    if (ended.exitCode != wanted.exitCode || ended.text != wanted.text)
        found << QStringLiteral("the fault gone, %1 ended with %2: %3, without it with %4: %5")
                     .arg(kWriterNames[int(writer)])
                     .arg(ended.exitCode)
                     .arg(ended.text)
                     .arg(wanted.exitCode)
                     .arg(wanted.text);
    if (ended.folders != wanted.folders)
        found << "the fault gone, the device folders are " + listed(ended.folders);
    QVERIFY2(found.isEmpty(), qPrintable(findings(found)));
    if (!met)
        QSKIP("no step met the fault: none read the file");
}

void UnreadableFilesTest::eachLookThatFails_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("writer");
    QTest::addColumn<bool>("named");
    const auto row = [](State state, const Fault &fault, Writer writer, const char *found = nullptr) {
        QString tag
            = QStringLiteral("%1: %2; %3").arg(kStateNames[int(state)], fault.text(), kWriterNames[int(writer)]);
        if (found)
            tag += QStringLiteral(" (%1)").arg(QLatin1String(found));
        // The mark's refusal names the mark, not the system's reason, and a
        // damaged export is refused for its damage.
        const bool named = fault.file != "writing" && writer != Writer::ImportDamaged;
        QTest::newRow(qPrintable(tag)) << int(state) << fault << int(writer) << named;
    };
    // Every file of each folder, and the folder's listing, its looks
    // failing once and always; the writer that a user would run next.
    const QVector<QPair<State, Writer>> folders {
        { State::Sound, Writer::Reread },
        { State::Sound, Writer::ImportDamaged },
        { State::Sound, Writer::FolderLoad },
        { State::Reread, Writer::Rebuild },
        { State::Import, Writer::Rebuild },
        { State::ImportCutEarly, Writer::Import },
        { State::StaleBackup, Writer::Rebuild },
    };
    const QStringList files { "cache", "cache.bak", "device.json", "device.json.bak", "documents.db",
        "documents.db.bak", "writing" };
    for (const auto &folder : folders) {
        const QStringList there = filesIn(m_base[int(folder.first)]);
        for (const QString &file : files) {
            if (!there.contains(file))
                continue;
            for (const char *when : { "1", "" })
                row(folder.first, { file, kLooks, "EIO", when }, folder.second);
        }
        row(folder.first, { QString(), kListing, "EIO", QString() }, folder.second);
    }
    // The cases found, each where it was found.
    row(State::Sound, { "device.json", "access,faccessat,faccessat2", "EIO", "1" }, Writer::ImportDamaged,
        "a refused import keeps the device's folder");
    row(State::Sound, { "cache", "access,faccessat,faccessat2", "EIO", "1" }, Writer::Reread,
        "no new archive over the old one");
    row(State::Import, { "cache.bak", kLooks, "EIO", "1" }, Writer::Rebuild, "the archive comes back with the rest");
    row(State::StaleBackup, { "cache", kLooks + "," + kOpens, "EIO", QString() }, Writer::Rebuild,
        "the older backup never replaces the archive");
    row(State::Import, { "writing", kLooks, "EIO", QString() }, Writer::Rebuild, "no backup taken for stale");
}

void UnreadableFilesTest::eachLookThatFails()
{
    QFETCH(int, state);
    QFETCH(Fault, fault);
    QFETCH(int, writer);
    QFETCH(bool, named);
    checkRow(State(state), fault, Writer(writer), named);
}

void UnreadableFilesTest::aFolderTheStartCannotWhollyRead_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("its mark cannot be read") << Fault { "writing", kOpens, "EACCES", QString() };
    QTest::newRow("its folder cannot be listed") << Fault { QString(), "getdents64", "EIO", QString() };
}

void UnreadableFilesTest::aFolderTheStartCannotWhollyRead()
{
    QFETCH(Fault, fault);
    const bool mark = fault.file == QLatin1String("writing");
    Cache data;
    const QString folder = copyInto(data, State::Sound);
    QVERIFY(!folder.isEmpty());
    const testkit::ProcessResult killed = syscalltrace::run(syscalltrace::killedAt(kSync, folder + "/cache.part", 1),
        program(Writer::Import), writerArgs(Writer::Import, data, folder));
    QVERIFY2(killed.exitCode == -1, qPrintable("not killed: " + outputOf(killed)));
    const QStringList left = filesIn(folder);
    QCOMPARE(left, QStringList({ "cache.bak", "cache.part", "device.json.bak", "documents.db.bak", "writing" }));
    QString digest = everyFileSha256(folder);
    const QString before = digest;

    QVector<Step> faulted;
    faulted << run(
        "the start", testkit::buildProgram("scan_runner"), { data.dir.path() }, data, folder, &fault, &digest);
    if (mark) {
        faulted << run("opening", testkit::buildProgram("settle_runner"), { folder }, data, folder, &fault, &digest);
        faulted << run(kWriterNames[int(Writer::Import)], program(Writer::Import),
            writerArgs(Writer::Import, data, folder), data, folder, &fault, &digest);
    }
    const Step removal = run("the removal", testkit::buildProgram("scan_runner"), { data.dir.path(), folder }, data,
        folder, &fault, nullptr);
    qInfo("%s:\n%s\n  %s", QTest::currentDataTag(), qPrintable(summaries(faulted)), qPrintable(removal.summary()));

    QStringList found;
    for (const Step &step : faulted) {
        if (!step.hit)
            found << step.what + ": the fault was not met";
        if (step.changed)
            found << step.what + ": it changed the folder, now " + listed(filesIn(folder));
        if (step.folders.size() != 1)
            found << step.what + QStringLiteral(": %1 device folders after it").arg(step.folders.size());
    }
    // By the description's backup where the folder lists; else by the folder
    // (no number: the runner's output is trimmed).
    const QString line = mark ? m_item.uniq + ' ' + folder : folder;
    if (!faulted.first().text().split('\n').contains(line))
        found << "the start did not list \"" + line + "\": " + faulted.first().text();
    if (mark) {
        const QString named = QStringLiteral("nie można odczytać znacznika zapisu (plik „writing”)");
        const QString opened = faulted.at(1).text();
        if (opened.section(' ', 0, 0) != QString::number(int(R7FolderRecovery::Outcome::MarkUnreadable))
            || !opened.contains(named) || !opened.endsWith(" Katalog: " + folder))
            found << "opening said: " + opened;
        const QString imported = faulted.at(2).text();
        if (faulted.at(2).result.exitCode <= 0 || !imported.contains(named))
            found << QStringLiteral("the import ended with %1: %2").arg(faulted.at(2).result.exitCode).arg(imported);
        if (removal.text().split('\n').last() != QLatin1String("removed") || QFileInfo::exists(folder))
            found << "the removal: " + removal.text();
    } else if (everyFileSha256(folder) != before) {
        // What cannot be listed cannot be removed whole: nothing of it goes.
        found << "the removal changed the folder, now " + listed(filesIn(folder)) + ": " + removal.text();
    }
    QVERIFY2(found.isEmpty(), qPrintable(findings(found)));
}

QTEST_GUILESS_MAIN(UnreadableFilesTest)
#include "tst_unreadablefiles.moc"
