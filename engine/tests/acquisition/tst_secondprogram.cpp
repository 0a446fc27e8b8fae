// Two copies of the program on one data folder. The first writes a device
// folder in a helper process (readout_runner, sideload_runner) that strace
// stops at one of its calls (SIGSTOP, injected at the call) and keeps
// stopped while the second runs to its end: its start-up scan (scan_runner),
// or a write of the same device of its own. Only then is the first
// continued.
//
// The second must leave the data folder exactly as the first left it, even a
// new device's folder that looks like one a cut-off write left behind; a
// second writer refuses, also a second readout or import of a new device
// that the first is making a folder for. The first must end as it would have
// alone, with a whole folder: an archive that reads back, an index listing
// exactly the archive's journal documents, and nothing left over.
#include "ReadoutRig.h"
#include "SyscallTrace.h"
#include "WriterRig.h"

#include "Files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace readouttest;
using namespace writertest;

namespace {

enum class Writer { Reread, ImportKnown, NewReadout, NewImport };

QByteArray procFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A helper program run under strace, stopped at one of its calls until the
// test continues it. strace injects SIGSTOP as the call enters; the call
// completes and the whole process then stops, every thread, which strace
// logs thread by thread. A process still stopped when the object goes is
// killed, so a failed check never leaves it behind.
class HeldWriter
{
public:
    HeldWriter() = default;
    HeldWriter(const HeldWriter &) = delete;
    HeldWriter &operator=(const HeldWriter &) = delete;
    ~HeldWriter()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The traced program is strace's only child; strace follows it out.
        qint64 pid = m_pid;
        if (pid <= 0) {
            const qint64 strace = m_process.processId();
            pid = QString::fromLatin1(procFile(QStringLiteral("/proc/%1/task/%1/children").arg(strace)))
                      .section(' ', 0, 0)
                      .toLongLong();
        }
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        else
            m_process.kill();
        m_process.waitForFinished(60000);
    }

    // Stopped at the `nth` of the `calls` (an strace set such as
    // "fsync,fdatasync") that each of its threads makes on `path`, or on any
    // path when `path` is empty.
    void start(const QString &log, const QString &calls, int nth, const QString &path, const QString &program,
               const QStringList &args)
    {
        m_log = log;
        QStringList strace { "-f", "-qq", "-y", "-o", log, "-e", "trace=" + calls, "-e",
                             "inject=" + calls + ":signal=STOP:when=" + QString::number(nth) };
        if (!path.isEmpty())
            strace << "-P" << path;
        m_process.setProcessEnvironment(syscalltrace::environment());
        m_process.start("strace", strace + QStringList { program } + args);
    }

    // Waits until the process is stopped, all its threads; false when it
    // ended first, or was not stopped within two minutes.
    bool waitUntilHeld()
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning || held(); }, 120000)
            && m_pid > 0 && m_process.state() != QProcess::NotRunning;
    }

    // The call it is stopped at, as strace logged it.
    QString heldAt() const { return m_heldAt; }

    // The file of that call: the path of its descriptor.
    QString heldFile() const
    {
        static const QRegularExpression descriptor(QStringLiteral("\\(\\d+<([^>]*)>"));
        return descriptor.match(m_heldAt).captured(1);
    }

    // Continues it and waits for its end. A thread that reaches its own
    // `nth` call later stops it again; it is continued as well.
    bool finish()
    {
        int stops = -1;
        QElapsedTimer timer;
        timer.start();
        while (m_process.state() != QProcess::NotRunning && timer.elapsed() < 240000) {
            const int now = stopLines().size();
            if (now != stops) {
                stops = now;
                ::kill(pid_t(m_pid), SIGCONT);
            }
            m_process.waitForFinished(200);
        }
        if (m_process.state() != QProcess::NotRunning)
            return false;
        m_out = m_process.readAllStandardOutput();
        m_err = m_process.readAllStandardError();
        m_pid = 0;
        return true;
    }

    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray out() const { return m_out; }
    QString output() const { return QString::fromUtf8(m_out + m_err).trimmed(); }

private:
    QStringList logLines() const
    {
        return QString::fromUtf8(procFile(m_log)).split('\n', Qt::SkipEmptyParts);
    }
    QStringList stopLines() const { return logLines().filter(QStringLiteral("--- stopped by SIGSTOP ---")); }

    bool held()
    {
        static const QRegularExpression signal(QStringLiteral("^(\\d+)\\s+--- SIGSTOP "));
        static const QRegularExpression stopped(QStringLiteral("^(\\d+)\\s+--- stopped by SIGSTOP ---"));
        static const QRegularExpression tgid(QStringLiteral("(?m)^Tgid:\\s*(\\d+)"));
        static const QRegularExpression call(QStringLiteral("^(\\d+)\\s+\\w+\\("));
        QString thread;
        QHash<QString, QString> lastCall; // thread -> the start of its last call
        QSet<QString> stoppedThreads;
        for (const QString &line : logLines()) {
            if (thread.isEmpty()) {
                const QRegularExpressionMatch m = signal.match(line);
                const QRegularExpressionMatch c = call.match(line);
                if (m.hasMatch()) {
                    thread = m.captured(1);
                    m_heldAt = lastCall.value(thread);
                } else if (c.hasMatch()) {
                    lastCall.insert(c.captured(1), line);
                }
            }
            const QRegularExpressionMatch s = stopped.match(line);
            if (s.hasMatch())
                stoppedThreads.insert(s.captured(1));
        }
        if (thread.isEmpty() || !stoppedThreads.contains(thread))
            return false;
        const QRegularExpressionMatch t = tgid.match(QString::fromLatin1(procFile("/proc/" + thread + "/status")));
        if (!t.hasMatch())
            return false;
        const QString process = t.captured(1);
        for (const QString &task : QDir("/proc/" + process + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!stoppedThreads.contains(task))
                return false;
        }
        m_pid = process.toLongLong();
        return true;
    }

    QProcess m_process;
    QString m_log;
    QString m_heldAt;
    qint64 m_pid = 0;
    QByteArray m_out, m_err;
};

// A data folder set up for the first program's write, and the helper
// program's command that runs it.
struct FirstWrite
{
    Cache data;
    std::unique_ptr<SimDevice> sim;
    std::unique_ptr<testkit::DeviceBuilder> device; // an import's
    R7KELDiskCacheItem item; // a readout's: what the dialog hands phase 2
    QString folder; // known before the run; a new device's is found at the held call
    QString program;
    QStringList args;
    bool readout = false;

    // A re-read finds the device four documents further on. A new device's
    // import brings the export of the device the simulator serves.
    bool setUp(Writer w)
    {
        readout = w == Writer::Reread || w == Writer::NewReadout;
        if (w == Writer::NewImport) {
            sim = std::make_unique<SimDevice>();
            program = testkit::buildProgram("sideload_runner");
            args = newImportArgs("export.zip");
            return sim->start(Front::Udp) && !args.isEmpty();
        }
        if (w == Writer::ImportKnown) {
            device = std::make_unique<testkit::DeviceBuilder>(
                sideloadtest::volumeDevice(1, 30, testkit::MediumFiles::Medium));
            folder = data.addDevice(*device, true);
            const QString zip = data.source("export.zip");
            if (folder.isEmpty() || !QDir().mkpath(data.source(QString())) || !device->writeExportZip(zip))
                return false;
            program = testkit::buildProgram("sideload_runner");
            args = QStringList { data.dir.path(), "1", zip, writeItem(data.source("item.json"), itemOf(*device)) };
            return true;
        }
        sim = std::make_unique<SimDevice>();
        if (!sim->start(Front::Udp))
            return false;
        item = itemFor(*sim->sim, Front::Udp, sim->volume, sim->builder->deviceType());
        if (w == Writer::Reread) {
            const PhaseRun first = runPhase(data.phase2(item).get(), true);
            if (first.result().status != 0)
                return false;
            item = first.item;
            folder = item.path;
            sim->advance(4);
        }
        program = testkit::buildProgram("readout_runner");
        args = QStringList { data.dir.path(), writeItem(data.dir.filePath("item.json"), item),
                             folder.isEmpty() ? "-" : folder, QString::number(sim->volume) };
        return true;
    }

    // An import of the simulated device's export as a new device.
    QStringList newImportArgs(const QString &name)
    {
        const QString zip = data.source(name);
        if (!QDir().mkpath(data.source(QString())) || !sim->builder->writeExportZip(zip))
            return {};
        return { data.dir.path(), "1", zip, writeItem(data.source(name + ".json"), itemOf(*sim->builder)) };
    }

    bool isReadout() const { return readout; }

    // Empty when the folder is whole after the first program's write: the
    // archive reads back, the index lists exactly its journal documents (a
    // readout's: every document the device holds), nothing else is left in
    // the data folder, and a fresh scan lists the device.
    QString problemsAfter(const QString &written)
    {
        QStringList found;
        if (!QFileInfo(written + "/device.json").isFile() || !QFileInfo(written + "/documents.db").isFile())
            found << "device.json or documents.db missing";
        const QString archive = archiveProblem(written);
        if (!archive.isEmpty())
            found << "archive: " + archive;
        const QStringList listed = indexedDocuments(written);
        const QStringList held = archiveDocuments(written);
        if (listed != held || listed.isEmpty())
            found << QStringLiteral("index lists %1 documents, the archive holds %2")
                         .arg(listed.size())
                         .arg(held.size());
        if (isReadout()) {
            const QString check = checkFolder(written, *sim, true);
            if (!check.isEmpty())
                found << "readout check: " + check;
        }
        const QStringList stray = strayFiles(data.cacheRoot());
        if (!stray.isEmpty())
            found << "left: " + stray.join(", ");
        const QList<R7KELDiskCacheItem> items = data.cache.query();
        if (items.size() != 1 || items.first().path != written)
            found << QStringLiteral("a scan lists %1 devices").arg(items.size());
        return found.join('\n');
    }
};

// The first program's call where it is held: a file of the known folder, or
// the first fdatasync of a file of a new device's folder (its number among
// its thread's calls found in a recorded run of the same set-up).
struct HoldPoint
{
    QString calls;
    int nth = 1;
    QString path;
};

bool holdPointFor(Writer w, const QString &file, const QString &folder, HoldPoint *point)
{
    if (w != Writer::NewReadout && w != Writer::NewImport) {
        *point = { "fsync,fdatasync", 1, folder + "/" + file };
        return true;
    }
    FirstWrite recorded;
    if (!recorded.setUp(w))
        return false;
    const QString log = recorded.data.dir.filePath("trace.log");
    const testkit::ProcessResult r = syscalltrace::run(syscalltrace::recordingInto(log), recorded.program,
                                                       recorded.args);
    if (r.exitCode != 0)
        return false;
    const QString root = QFileInfo(recorded.data.cacheRoot()).canonicalFilePath();
    const int at = syscalltrace::ordinalOf(log, "fdatasync", [&](const QString &path) {
        return path.startsWith(root + "/") && path.section('/', -1) == file;
    });
    *point = { "fdatasync", at, QString() };
    return at > 0;
}

// The second program, run to its end while the first is held (or gone).
struct SecondRun
{
    int exitCode = -1;
    QString said; // its output
    QString changed; // in the data folder: "nothing", or the listings now and before
};

SecondRun runSecond(const QString &program, const QStringList &args, const QString &root)
{
    const QString before = sideloadtest::everyFileDigest(root);
    const testkit::ProcessResult r = testkit::runProcess(program, args);
    const QString after = sideloadtest::everyFileDigest(root);
    SecondRun run { r.exitCode, QString::fromUtf8(r.out + r.err).trimmed(), QStringLiteral("nothing") };
    if (after != before)
        run.changed = QStringLiteral("the data folder: now\n") + after + "before\n" + before;
    qInfo("%s: the second ended with %d: %s; changed %s", QTest::currentDataTag(), run.exitCode,
        qPrintable(run.said.section('\n', -1)), qPrintable(run.changed));
    return run;
}

bool straceWorks()
{
    return testkit::runProcess("strace", { "-o", "/dev/null", "true" }).exitCode == 0;
}

} // namespace

class SecondProgramTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scanWhileAWriteIsHeld_data();
    void scanWhileAWriteIsHeld();
    void secondWriterOfTheSameDeviceChangesNothing_data();
    void secondWriterOfTheSameDeviceChangesNothing();
    void twoWritersOfOneNewDeviceLeaveOneFolder_data();
    void twoWritersOfOneNewDeviceLeaveOneFolder();
};

void SecondProgramTest::initTestCase()
{
    R7_REQUIRE_ENVIRONMENT("R7_TEST_SOURCE_DIR");
    QVERIFY2(straceWorks(), "strace cannot trace here (ptrace refused?)");
}

void SecondProgramTest::scanWhileAWriteIsHeld_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("file"); // in the device folder: the first sync of it holds the writer
    // Whether the device is described at that point, so that the scan lists
    // it as it is; otherwise its listing is not checked.
    QTest::addColumn<bool>("described");
    QTest::newRow("re-read, held at the archive's sync after its new entries")
        << int(Writer::Reread) << "cache" << true;
    QTest::newRow("re-read, held at the commit (the first sync of the index's journal)")
        << int(Writer::Reread) << "documents.db-journal" << true;
    QTest::newRow("import over a known device, held at the sync of the copied archive")
        << int(Writer::ImportKnown) << "cache.part" << false;
    QTest::newRow("import over a known device, held at the commit (the first sync of the index's journal)")
        << int(Writer::ImportKnown) << "documents.db-journal" << true;
    // The folder looks like one a cut-off write left: no description yet.
    QTest::newRow("readout of a new device, held at its archive's first sync")
        << int(Writer::NewReadout) << "cache" << false;
}

void SecondProgramTest::scanWhileAWriteIsHeld()
{
    QFETCH(int, writer);
    QFETCH(QString, file);
    QFETCH(bool, described);
    const Writer w = Writer(writer);
    FirstWrite run;
    QVERIFY(run.setUp(w));
    HoldPoint point;
    QVERIFY(holdPointFor(w, file, run.folder, &point));

    HeldWriter first;
    first.start(run.data.dir.filePath("held.log"), point.calls, point.nth, point.path, run.program, run.args);
    QVERIFY2(first.waitUntilHeld(), qPrintable("never held: " + first.output()));
    QString folder = run.folder;
    const QString root = run.data.cacheRoot();
    if (folder.isEmpty()) {
        // strace names the file by its real path.
        const QString held = first.heldFile();
        folder = root + "/" + held.section('/', -2, -2);
        QVERIFY2(held.section('/', -1) == file && QFileInfo(folder + "/" + file).canonicalFilePath() == held,
                 qPrintable(first.heldAt()));
    }
    qInfo("%s: held at %s", QTest::currentDataTag(), qPrintable(first.heldAt()));
    const QString before = sideloadtest::everyFileDigest(root);

    // The second program starts meanwhile.
    const testkit::ProcessResult scan = testkit::runProcess(testkit::buildProgram("scan_runner"),
                                                            { run.data.dir.path() });
    const QString after = sideloadtest::everyFileDigest(root);
    const QString changed = after == before ? QStringLiteral("nothing")
                                            : QStringLiteral("the data folder: now\n") + after + "before\n" + before;
    qInfo("%s: the scan listed [%s], logged [%s], changed %s", QTest::currentDataTag(),
          qPrintable(QString::fromUtf8(scan.out).trimmed()), qPrintable(QString::fromUtf8(scan.err).trimmed()),
          qPrintable(changed));

    QVERIFY2(first.finish(), "the first program did not end");
    qInfo("%s: the first program ended with %d: %s", QTest::currentDataTag(), first.exitCode(),
          qPrintable(first.output()));
    const QString problems = QFileInfo::exists(folder) ? run.problemsAfter(folder) : "the folder is gone";
    qInfo("%s: afterwards: %s", QTest::currentDataTag(), qPrintable(problems.isEmpty() ? "whole" : problems));

    QCOMPARE(scan.exitCode, 0);
    QCOMPARE(changed, QStringLiteral("nothing"));
    if (described)
        QVERIFY2(QString::fromUtf8(scan.out).contains(" " + folder + "\n"), scan.out.constData());
    // It ends as it would alone.
    QVERIFY2(first.exitCode() == 0, qPrintable(first.output()));
    if (run.isReadout())
        QVERIFY2(first.out().startsWith("0 "), qPrintable(first.output()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void SecondProgramTest::secondWriterOfTheSameDeviceChangesNothing_data()
{
    QTest::addColumn<QString>("held"); // the file of the known folder whose first sync holds the first re-read
    QTest::addColumn<bool>("import"); // the second writer: an import of the device, else a re-read
    QTest::newRow("a second re-read while the first is held at its archive's sync") << "cache" << false;
    QTest::newRow("an import of the device while the re-read is held at its commit")
        << "documents.db-journal" << true;
}

void SecondProgramTest::secondWriterOfTheSameDeviceChangesNothing()
{
    QFETCH(QString, held);
    QFETCH(bool, import);
    FirstWrite run;
    QVERIFY(run.setUp(Writer::Reread));
    // The second re-read talks to a device of its own that serves the same
    // files, so that the two sessions never meet in one simulator.
    testkit::DeviceSimulator other(run.sim->tree());
    QVERIFY(other.start(Front::Udp) != 0);
    QString program;
    QStringList args;
    if (import) {
        const QString zip = run.data.source("export.zip");
        QVERIFY(QDir().mkpath(run.data.source(QString())));
        QVERIFY(run.sim->builder->writeExportZip(zip));
        program = testkit::buildProgram("sideload_runner");
        args = QStringList { run.data.dir.path(), "1", zip,
                             writeItem(run.data.source("item.json"), itemOf(*run.sim->builder)) };
    } else {
        R7KELDiskCacheItem again = run.item;
        const R7KELDiskCacheItem address = itemFor(other, Front::Udp, run.sim->volume, again.type);
        again.ip = address.ip;
        again.port = address.port;
        program = testkit::buildProgram("readout_runner");
        args = QStringList { run.data.dir.path(), writeItem(run.data.dir.filePath("again.json"), again), run.folder,
                             QString::number(run.sim->volume) };
    }

    HeldWriter first;
    first.start(run.data.dir.filePath("held.log"), "fsync,fdatasync", 1, run.folder + "/" + held, run.program,
                run.args);
    QVERIFY2(first.waitUntilHeld(), qPrintable("never held: " + first.output()));
    qInfo("%s: held at %s", QTest::currentDataTag(), qPrintable(first.heldAt()));
    const SecondRun second = runSecond(program, args, run.data.cacheRoot());
    const QString &said = second.said;
    const QString &changed = second.changed;

    QVERIFY2(first.finish(), "the first program did not end");
    qInfo("%s: the first program ended with %d: %s", QTest::currentDataTag(), first.exitCode(),
          qPrintable(first.output()));
    const QString problems = QFileInfo::exists(run.folder) ? run.problemsAfter(run.folder) : "the folder is gone";
    qInfo("%s: afterwards: %s", QTest::currentDataTag(), qPrintable(problems.isEmpty() ? "whole" : problems));

    QVERIFY2(second.exitCode != 0 && said.contains("Inna kopia programu zapisuje teraz dane tego urządzenia"),
             qPrintable(said));
    QCOMPARE(changed, QStringLiteral("nothing"));
    QVERIFY2(first.exitCode() == 0 && first.out().startsWith("0 "), qPrintable(first.output()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void SecondProgramTest::twoWritersOfOneNewDeviceLeaveOneFolder_data()
{
    QTest::addColumn<int>("first"); // a new device's readout or import
    QTest::addColumn<QString>("held"); // the file whose first sync holds it; empty: it runs to its end first
    QTest::addColumn<bool>("secondImports"); // the second writer: an import of the device, else a readout
    QTest::newRow("a second readout while the first is held at its archive's first sync")
        << int(Writer::NewReadout) << "cache" << false;
    QTest::newRow("an import of the device while its readout is held at the archive's first sync")
        << int(Writer::NewReadout) << "cache" << true;
    QTest::newRow("a second import while the first is held at the sync of its copy")
        << int(Writer::NewImport) << "cache.part" << true;
    QTest::newRow("a readout of the device while its import is held at the sync of its copy")
        << int(Writer::NewImport) << "cache.part" << false;
    // Both dialogs found the device new; the first has ended by the time the
    // second makes its folder.
    QTest::newRow("a second readout after the first has ended") << int(Writer::NewReadout) << "" << false;
}

// Two copies of the program reading (or importing) one new device at once:
// the second finds the device the first is writing, or has written, and
// says so; the data folder ends with one whole folder for it.
void SecondProgramTest::twoWritersOfOneNewDeviceLeaveOneFolder()
{
    QFETCH(int, first);
    QFETCH(QString, held);
    QFETCH(bool, secondImports);
    const Writer w = Writer(first);
    FirstWrite run;
    QVERIFY(run.setUp(w));
    const QString uniq = run.sim->builder->uniq();
    // The second readout talks to a device of its own that serves the same
    // files, so that the two sessions never meet in one simulator.
    testkit::DeviceSimulator other(run.sim->tree());
    QVERIFY(other.start(Front::Udp) != 0);
    QString program = testkit::buildProgram(secondImports ? "sideload_runner" : "readout_runner");
    QStringList args;
    if (secondImports) {
        args = run.newImportArgs("second.zip");
    } else {
        R7KELDiskCacheItem item = itemFor(other, Front::Udp, run.sim->volume, run.sim->builder->deviceType());
        item.uniq = uniq;
        args = QStringList { run.data.dir.path(), writeItem(run.data.dir.filePath("second.json"), item), "-",
            QString::number(run.sim->volume) };
    }
    QVERIFY(!args.isEmpty());

    HeldWriter firstProgram;
    QString folder;
    const QString root = run.data.cacheRoot();
    if (!held.isEmpty()) {
        HoldPoint point;
        QVERIFY(holdPointFor(w, held, QString(), &point));
        firstProgram.start(
            run.data.dir.filePath("held.log"), point.calls, point.nth, point.path, run.program, run.args);
        QVERIFY2(firstProgram.waitUntilHeld(), qPrintable("never held: " + firstProgram.output()));
        folder = root + "/" + firstProgram.heldFile().section('/', -2, -2);
        qInfo("%s: held at %s", QTest::currentDataTag(), qPrintable(firstProgram.heldAt()));
    } else {
        const testkit::ProcessResult alone = testkit::runProcess(run.program, run.args);
        QVERIFY2(alone.exitCode == 0, alone.out.constData());
        const QStringList made = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        folder = root + "/" + made.first();
    }
    const SecondRun second = runSecond(program, args, root);
    const QString &said = second.said;
    const QString &changed = second.changed;

    if (!held.isEmpty()) {
        QVERIFY2(firstProgram.finish(), "the first program did not end");
        qInfo("%s: the first program ended with %d: %s", QTest::currentDataTag(), firstProgram.exitCode(),
            qPrintable(firstProgram.output()));
        QVERIFY2(firstProgram.exitCode() == 0, qPrintable(firstProgram.output()));
    }
    const QString problems = QFileInfo::exists(folder) ? run.problemsAfter(folder) : "the folder is gone";
    qInfo("%s: afterwards: %s", QTest::currentDataTag(), qPrintable(problems.isEmpty() ? "whole" : problems));

    const QString refusal = held.isEmpty()
        ? QStringLiteral("Urządzenie o numerze unikatowym %1 jest już w pamięci podręcznej "
                         "programu. Wybierz je z odświeżonej listy urządzeń i spróbuj ponownie.")
              .arg(uniq)
        : QStringLiteral("Inna kopia programu zapisuje teraz dane tego samego urządzenia (numer "
                         "unikatowy %1). Spróbuj ponownie, gdy skończy.")
              .arg(uniq);
    QVERIFY2(second.exitCode != 0 && said.contains(refusal), qPrintable(said));
    QCOMPARE(changed, QStringLiteral("nothing"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));

    // The way the text names: the second tries again with the device as the
    // refreshed list gives it (a re-read of its folder; an import finds it
    // there), and it is written over in its one folder.
    if (!secondImports) {
        const QList<R7KELDiskCacheItem> listed = run.data.cache.query();
        QCOMPARE(listed.size(), 1);
        R7KELDiskCacheItem again = listed.first();
        const R7KELDiskCacheItem address = itemFor(other, Front::Udp, run.sim->volume, again.type);
        again.ip = address.ip;
        again.port = address.port;
        args = QStringList { run.data.dir.path(), writeItem(run.data.dir.filePath("again.json"), again), folder,
            QString::number(run.sim->volume) };
    }
    const testkit::ProcessResult retried = testkit::runProcess(program, args);
    QVERIFY2(retried.exitCode == 0 && (secondImports || retried.out.startsWith("0 ")),
        qPrintable(QString::fromUtf8(retried.out + retried.err)));
    const QString afterRetry = run.problemsAfter(folder);
    QVERIFY2(afterRetry.isEmpty(), qPrintable(afterRetry));
}

QTEST_GUILESS_MAIN(SecondProgramTest)
#include "tst_secondprogram.moc"
