// The readout dialog: how it settles with the user which device answered
// (the settling table against real cached device folders), the phase-1 and
// phase-2 outcomes it shows, step pictures, progress of any value, Escape
// and closing in every state, auto-close after success, and that it never
// lets a running phase go: quitting or destroying it cancels the phase and
// waits for its thread. Workers are scripted fakes on threads of their own.
#include "R7GuiTest.h"
#include "R7KELDiskCache.h"
#include "R7KELReadoutDialog.h"
#include "R7KELReadoutWorker.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"

#include "DeviceBuilder.h"
#include "Process.h"
#include "ReadoutRig.h"

#include <R7ProtMem.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using Setup = R7KELReadoutDialog::WorkerSetup;

// One emission of a scripted worker before its result.
struct Step
{
    // Zero counts as a part number too, so a part below zero cannot be scripted; stepPictures()
    // calls the dialog directly for its row with -7.
    int part = -1; // nextPart when >= 0, else progress
    // Read only when part is negative; steps that name a part put 0 here.
    double perc = 0;
    QString message;
};

// The worker plays the fields in order: the steps, then the hold, one finished(), then the
// settling sleep. A default Script has no steps and no hold, so it finishes at once with a default
// result; the factory falls back to that when the test has listed too few scripts.
struct Script
{
    QVector<Step> steps;
    R7KELReadoutResult result;
    // Handed in instead of result when the cancel flag is set by the time the worker finishes,
    // whether or not the script holds.
    R7KELReadoutResult cancelled{8, 0, QStringLiteral("Odczyt przerwany na życzenie użytkownika.")};
    bool hold = false; // finished only once released or cancelled
    // The sleep happens inside the slot, after finished() has been emitted, so the worker's thread
    // is still busy for this long when the result can already be on show.
    int settleMs = 0;                // work after finished, as the folder guards do
};

// What a fake worker was given and saw; outlives the worker.
struct Record
{
    // Filled by the factory before the worker is constructed and not written afterwards, so the
    // tests read it without the mutex.
    Setup setup;
    // The flags are atomic because the tests poll them from the GUI thread without a lock. Both
    // flags that the worker waits for are still set under the mutex, for the sake of the condition
    // variable.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> released{false};
    std::atomic<bool> threadFinished{false};
    // Guards the moment between the worker testing its flags and going to sleep; see onCancelled()
    // and release().
    std::mutex mutex;
    std::condition_variable wake;
};

// The readout's signals and slots, played from a script on the worker's thread.
class FakeReadout : public R7KELReadoutWorker
{
    Q_OBJECT
public:
    // The record is shared: m_records in the test case keeps the other reference, so the flags can
    // still be read after the dialog has deleted this worker.
    FakeReadout(Script script, std::shared_ptr<Record> record)
        : m_script(std::move(script))
        , m_record(std::move(record))
    {
    }
    // The dialog deletes its workers when their threads end (before wait()
    // returns), so this marks the end of the worker's thread.
    ~FakeReadout() override { m_record->threadFinished = true; }

public slots:
    void onPhase2() override { run("onPhase2"); }
    void onPhase1() override { run("onPhase1"); }
    // Must run directly on the caller's thread. While run() waits, the worker's event loop is
    // blocked and could not deliver a queued call, so a held phase would never learn that it was
    // cancelled. Several tests rely on this by checking the flag right after the key press or
    // click.
    void onCancelled() override
    {
        // Setting the flag under the lock prevents a lost wake-up: without it the change could
        // fall after the worker has tested the flags but before it sleeps, and the notification
        // would reach nobody.
        std::lock_guard<std::mutex> lock(m_record->mutex);
        m_record->cancelled = true;
        m_record->wake.notify_all();
    }

private:
    // Plays the script for either phase. The name passed in must be that of the calling slot,
    // since it is looked up by name when the call is posted again.
    void run(const char *slot)
    {
        // A call from another thread is posted to the worker's own thread, where the slot enters
        // run() a second time and passes this check. The steps, the wait and the result therefore
        // all come from the worker's thread, and the GUI thread is not blocked by a hold.
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection);
            return;
        }
        for (const Step &step : qAsConst(m_script.steps)) {
            if (step.part >= 0)
                emit nextPart(step.part, step.message);
            else
                emit progress(step.perc, step.message);
        }
        // The condition is tested before sleeping, so a release or cancel that came before the
        // worker got here lets it through at once. The wait gives up the mutex while it sleeps,
        // which is what allows the other thread to set the flag.
        if (m_script.hold) {
            std::unique_lock<std::mutex> lock(m_record->mutex);
            m_record->wake.wait(lock, [&] { return m_record->cancelled || m_record->released; });
        }
        // Cancelling wins over releasing: if both flags are set, the cancelled result goes out.
        emit finished(m_record->cancelled ? m_script.cancelled : m_script.result);
        // Until this sleep is over the slot has not returned, so the thread's event loop can
        // neither quit nor delete the worker. closeWaitsForTheThread() uses that gap.
        if (m_script.settleMs > 0)
            QThread::msleep(ulong(m_script.settleMs));
    }

    Script m_script;
    std::shared_ptr<Record> m_record;
};

// Lets a held fake hand in its result.
void release(Record &record)
{
    // Takes the same lock as the worker's wait, for the reason given in onCancelled(). Releasing
    // twice does no harm, and neither does releasing a worker that has already gone, because only
    // the record is touched.
    std::lock_guard<std::mutex> lock(record.mutex);
    record.released = true;
    record.wake.notify_all();
}

// The settling rows put the first two into the cache as needed; the third is the device that is in
// no row's cache.
const QByteArray kUniqA = QByteArrayLiteral("ABC12345678901");
const QByteArray kUniqB = QByteArrayLiteral("XYZ98765432109");
const QByteArray kUniqNew = QByteArrayLiteral("NEW00000000001");
constexpr int kType = 104; // the builder's physical device

// A phase-1 answer without an error, naming the device that replied. The default volume 3 is the
// number that reading() expects to find in phase 2's item.
R7KELReadoutResult found(const QByteArray &uniq, int volid = 3)
{
    return R7KELReadoutResult(0, 0, QString(), QString::fromLatin1(uniq), volid, kType, false);
}

// A prompt answered in the settling table: "yes", "no", "name:<text>", "name-cancel".
using Answers = QStringList;

// What one settling row must lead to. The state and the questions are compared in every row, the
// error text only when the state is "error", and the item fields only when a second worker was
// made.
struct Expected
{
    QString state; // "reading", "error", "cancelled"
    QString error; // m_msg2 of an error
    QStringList questions;
    // Phase 2's item, when it starts.
    QString uniq, name, pathOf; // pathOf: "A", "B" or "" (no folder)
    bool fm = false, pm = false;
    int volid = 0;
};

// The item fields keep their defaults, as settling() returns before it looks at them when phase 2
// did not start.
Expected ended(const QString &state, const QString &error, const QStringList &questions = {})
{
    Expected e;
    e.state = state;
    e.error = error;
    e.questions = questions;
    return e;
}

// One flag serves both fm and pm, since the rows expect them to go together: true where the device
// already has a folder, false where it has none. The volume is fixed at 3 to match found().
Expected reading(const QStringList &questions, const QByteArray &uniq, const QString &name, const QString &pathOf,
                 bool fmAndPm)
{
    Expected e;
    e.state = QStringLiteral("reading");
    e.questions = questions;
    e.uniq = QString::fromLatin1(uniq);
    e.name = name;
    e.pathOf = pathOf;
    e.fm = e.pm = fmAndPm;
    e.volid = 3;
    return e;
}

using Cached = QMap<QString, int>; // uniq -> index version

// Whether the opaque pixels of a picture are mostly red: the failure icon is,
// the passed check's tick is green.
bool mostlyRed(const QPixmap &picture)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    // The sums run over the whole picture and add up to 255 per pixel, so they are kept in 64
    // bits.
    qint64 red = 0;
    qint64 green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Leaves out the transparent background and the faint edge pixels, whose colour says
            // little about the icon.
            if (qAlpha(pixel) > 128) {
                red += qRed(pixel);
                green += qGreen(pixel);
            }
        }
    }
    // Asking for twice as much red keeps white and grey from counting as red. A pixel of red 200
    // and green 40 passes, as 200 > 80; a white one does not, as 255 > 510 is false. A picture
    // without opaque pixels gives 0 > 0, which is false too.
    return red > 2 * green;
}

// A loopback port on which nothing listens: bound for a moment, then freed.
quint16 unusedPort(bool udp)
{
    // UDP and TCP ports are numbered separately, so the port is tried with the protocol that the
    // test will use. Port 0 lets the system choose one; the number is read before the local socket
    // closes on return. A result of 0 means that nothing could be bound, which the caller checks.
    if (udp) {
        QUdpSocket socket;
        return socket.bind(QHostAddress(QHostAddress::LocalHost), 0) ? socket.localPort() : 0;
    }
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// The step pictures as the form gives them.
const QMap<QString, QString> kStepPictures{{QStringLiteral("m_check1"), QStringLiteral(":/images/check.png")},
                                           {QStringLiteral("m_fi1"), QStringLiteral(":/images/kel-files.png")},
                                           {QStringLiteral("m_fm1"), QStringLiteral(":/images/fm.png")},
                                           {QStringLiteral("m_pm1"), QStringLiteral(":/images/pm.png")}};

// Stops the simulator, as a device that is switched off mid-read, at the
// at-th request of a command whose path starts with the prefix: that request
// and every later one go unanswered, then its connections and port close.
// The hook runs on the serving thread, which stop() joins, so the stop comes
// from a thread of its own; the silence keeps the point of the stop exact
// however late that thread runs. The simulator must outlive this object.
class StopOnRequest
{
public:
    StopOnRequest(testkit::DeviceSimulator &sim, quint8 command, const QString &prefix, int at)
        : m_sim(sim)
    {
        // The thread is started in the body rather than the initialiser list: the mutex, condition
        // variable and flags are declared after m_thread and have to exist before the lambda
        // touches them.
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_go || m_abandon; });
            // An abandoned wait ends here without stopping the simulator. When both flags are set,
            // the requested stop is still carried out.
            if (!m_go)
                return;
            // The lock has done its work once m_go is seen. Holding it through stop(), which waits
            // for the serving thread, would keep the destructor waiting at its own lock.
            lock.unlock();
            m_sim.stop();
            // Set only after stop() has returned, so a test that sees stopped() can start its
            // clock knowing that the simulator is down.
            m_stopped = true;
        });
        m_sim.setRequestHook([this, command, prefix, at](const testkit::SimRequest &r) {
            // The count is the last condition, so only requests with the right command and path
            // raise it. With at = 3 the first two matches return here, the third goes on, and the
            // fourth gives 4 != 3 and returns again: the stop is triggered once.
            if (r.command != command || !r.path.startsWith(prefix) || ++m_seen != at)
                return;
            // Put in place on the serving thread before the other thread is woken, so no answer
            // can go out in between.
            m_sim.addFault({testkit::SimFault::Silence, 1, 0, QString(), 0, 0});
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
            m_wake.notify_all();
        });
    }
    // If the request never came, the thread is still waiting. Without m_abandon the join below
    // would hang, and destroying a thread that has not been joined ends the whole program.
    ~StopOnRequest()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_abandon = true;
            m_wake.notify_all();
        }
        // Joining first keeps the stop() in the thread and the one below from running at the same
        // time.
        m_thread.join();
        m_sim.stop(); // no hook call outlives this object
    }
    // The thread and the hook both hold this object's address, so it must stay where it was built.
    StopOnRequest(const StopOnRequest &) = delete;
    StopOnRequest &operator=(const StopOnRequest &) = delete;

    bool stopped() const { return m_stopped; }

private:
    testkit::DeviceSimulator &m_sim;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // m_go and m_abandon are plain flags guarded by m_mutex. m_stopped is atomic because the GUI
    // thread polls it without the lock.
    bool m_go = false;
    bool m_abandon = false;
    std::atomic<int> m_seen{0};
    std::atomic<bool> m_stopped{false};
};

} // namespace

// Lets Expected be a column of the settling table. The macro has to stand at global scope, outside
// the unnamed namespace, and before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(Expected)

class ReadoutDialogTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    // Filled by the test before the readout runs; the factory takes one from the front for each
    // worker it makes.
    QList<Script> m_scripts; // one per phase, in order
    // One record per worker in the order of creation: index 0 is phase 1 and index 1 is phase 2.
    // The size is how the tests tell which phases were started.
    QList<std::shared_ptr<Record>> m_records;
    // Folder of each device written by addCachedDevice(), by unique number, so that settling() can
    // compare paths.
    QMap<QByteArray, QString> m_folders;
    // The dialogs get a pointer to this list, so it lives in the test case and not in the helper
    // that builds them.
    QStringList m_usedNames;

    R7KELDiskCache *cache() const { return r7guitest::kelApp()->diskCache(); }
    QString cacheRoot() const { return r7guitest::kelApp()->dataDirectory() + QStringLiteral("/cache"); }
    // Uses the cache's own catalogue, the one that workerSetup() finds in the workers' setup, so
    // the expected messages follow its way of writing a device.
    QString deviceText(const QByteArray &uniq, int type = kType) const
    {
        return cache()->catalog().formatDeviceString(QString::fromLatin1(uniq), quint32(type));
    }

    // The cache directory is emptied before query(), so the cache in memory forgets the devices of
    // the previous test as well as their files.
    void initEach() override
    {
        m_scripts.clear();
        m_records.clear();
        m_folders.clear();
        m_usedNames = QStringList{QStringLiteral("Sklep")};
        QDir(cacheRoot()).removeRecursively();
        QDir().mkpath(cacheRoot());
        cache()->query();
    }

    void cleanupEach() override
    {
        // A held fake never outlives its test.
        for (const std::shared_ptr<Record> &record : qAsConst(m_records)) {
            // A check that fails returns early and can leave a worker waiting for good. Workers
            // that have finished are released again without effect.
            release(*record);
        }
        // Objects given to deleteLater() normally go only when an event loop runs. Sending these
        // events here deletes them now, so they do not reach into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A cached device folder with its index at the given schema version.
    void addCachedDevice(const QByteArray &uniq, int dbVersion)
    {
        // Starts from the standard device and changes only its unique number and volumes. A check
        // that fails in this helper leaves the helper alone; the test is marked failed, but its
        // body goes on.
        testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
        spec.uniq = uniq;
        spec.volumes = {testkit::VolumeSpec{1, 2}};
        testkit::DeviceBuilder builder(spec);
        const QString folder = builder.writeDeviceFolder(cacheRoot());
        QVERIFY(!folder.isEmpty());
        {
            // Opened and closed in a block of its own, so the index is no longer in use here when
            // the sqlite3 process below changes the file.
            R7ProtMem index;
            index.SetPath(folder);
            QVERIFY2(index.OpenDB(), qPrintable(index.lastError()));
        }
        // The index is at the current version after the block above. The settling rows ask for 9
        // or 8 and their texts name 9 as the required version: 8 is written over the stored value,
        // while 9 is left alone as long as it is current. Should the schema version rise, the rows
        // with 9 become old indexes and must be raised with it.
        if (dbVersion != R7ProtMem::dbVersion()) {
            // Needs the sqlite3 command-line tool on the machine; the exit code below catches its
            // absence.
            const testkit::ProcessResult sql = testkit::runProcess(
                QStringLiteral("sqlite3"),
                {folder + QStringLiteral("/documents.db"),
                 QStringLiteral("UPDATE kel SET value='%1' WHERE param='dbversion';").arg(dbVersion)});
            QCOMPARE(sql.exitCode, 0);
        }
        m_folders[uniq] = folder;
        // The cache learns of the new folder only by scanning again, and settling() then takes its
        // item from there.
        cache()->query();
        QVERIFY(cache()->containsUniq(QString::fromLatin1(uniq)));
    }

    // A dialog whose workers are the scripted fakes. The default item is empty, which stands for
    // reading a new device.
    std::unique_ptr<R7KELReadoutDialog> makeDialog(const R7KELDiskCacheItem &item = {})
    {
        auto dialog = std::make_unique<R7KELReadoutDialog>();
        dialog->setUsedNames(&m_usedNames);
        dialog->setItem(item);
        // Runs once for each phase the dialog starts. The record is listed before the worker
        // exists, so a test that sees the count rise can use the record straight away.
        dialog->setWorkerFactory([this](const Setup &setup) -> R7KELReadoutWorker * {
            auto record = std::make_shared<Record>();
            record->setup = setup;
            m_records << record;
            const Script script = m_scripts.isEmpty() ? Script{} : m_scripts.takeFirst();
            // From here on the dialog owns the worker; the test keeps only the record.
            return new FakeReadout(script, record);
        });
        return dialog;
    }

    // Runs the readout; `drive` sees the dialog open and must end it.
    void runDriven(R7KELReadoutDialog &dialog, std::function<void(R7KELReadoutDialog &)> drive)
    {
        // Has to be set up before runReadout(), which does not return until the dialog has been
        // dealt with. The cast holds because the readout dialog is the first one to open.
        prompts().answerDialog([&](QDialog &d) { drive(static_cast<R7KELReadoutDialog &>(d)); });
        dialog.runReadout();
    }

    // A dialog with the real worker, reading the simulated device as a new one.
    std::unique_ptr<R7KELReadoutDialog> realDialog(const readouttest::SimDevice &device,
                                                   readouttest::Front front = readouttest::Front::Udp)
    {
        R7KELDiskCacheItem item = readouttest::itemFor(*device.sim, front, device.volume, 0);
        // The item describes the simulated device completely. Clearing its number and volume turns
        // it into a new device while the connection details stay. No worker factory is set, so the
        // dialog uses its real worker.
        item.uniq.clear();
        item.volid = 0;
        item.name = QStringLiteral("Kasa e2e");
        auto dialog = std::make_unique<R7KELReadoutDialog>();
        dialog->setUsedNames(&m_usedNames);
        dialog->setItem(item);
        return dialog;
    }

    // These helpers return null for an unknown name and their callers use the result at once, so
    // the names have to match the form's object names.
    static QLabel *label(QDialog &d, const char *name) { return d.findChild<QLabel *>(QLatin1String(name)); }
    static QPushButton *cancelButton(QDialog &d) { return d.findChild<QPushButton *>(QStringLiteral("m_cancel")); }
    static QProgressBar *bar(QDialog &d) { return d.findChild<QProgressBar *>(QStringLiteral("m_progress")); }

    // The look shared by a failed readout and one the user refused. The caption "Zamknij" marks
    // that the phases are over, and many tests wait for it: the same button says "Anuluj" while
    // there is something to cancel.
    static void verifyFailureLook(QDialog &d)
    {
        QCOMPARE(bar(d)->styleSheet(), QStringLiteral("QProgressBar::chunk {background: red; border: .px solid black;}"));
        QCOMPARE(label(d, "m_msg1")->styleSheet(), QStringLiteral("color: Red; font-weight: bold"));
        QCOMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
        QVERIFY(cancelButton(d)->isEnabled());
    }

    // Closes a dialog whose phases are over and checks it really closed.
    static void closeEnded(QDialog &d)
    {
        // The dialog must already show its end state, as the click would otherwise cancel.
        // Visibility is checked without waiting, so the click itself has to close the dialog. The
        // result is Rejected after a successful readout too and says nothing about the outcome.
        cancelButton(d)->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

private slots:
    // Looks at the dialog as built, before runReadout(), so these are the texts and pictures a
    // user meets first.
    void form()
    {
        auto dialog = makeDialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("R7KELReadoutDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Odczyt urządzenia"));
        QCOMPARE(dialog->size(), QSize(604, 320));
        // Without a close button in the title bar, the button on the form is the visible way out;
        // closeOnlyAfterTheEnd() covers the other routes.
        QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        for (const char *name : {"m_msg1", "m_msg2", "m_msg3"})
            QVERIFY(label(*dialog, name)->text().isEmpty());
        QCOMPARE(label(*dialog, "m_pm2")->text(), QStringLiteral("Odczyt pamięci\nchronionej"));
        QCOMPARE(cancelButton(*dialog)->text(), QStringLiteral("Anuluj"));
        for (const char *name : {"m_check1", "m_fi1", "m_fm1", "m_pm1", "m_right0"})
            QVERIFY2(!label(*dialog, name)->pixmap(Qt::ReturnByValue).isNull(), name);
        QVERIFY(label(*dialog, "m_right1")->maximumSize().width() <= 24);
        // The layouts are looked up by name only; what they contain is not checked.
        for (const char *layout : {"verticalLayout_2", "gridLayout", "verticalLayout", "horizontalLayout_2",
                                   "horizontalLayout"})
            QVERIFY2(dialog->findChild<QLayout *>(QLatin1String(layout)), layout);
    }

    // The expected text is built in this order. An unknown device type gives the version message
    // whatever else the result says. Otherwise the result's own text is shown, followed by the
    // time-out sentence for code 11, by the number for another positive code, and by nothing for
    // zero or a negative code.
    void phase1Outcome_data()
    {
        QTest::addColumn<R7KELReadoutResult>("result");
        QTest::addColumn<QString>("shown");
        const QString init = QStringLiteral("Inicjalizacja sesji nie powiodła się.");
        const QString version = QStringLiteral("Wersja 1.99 aplikacji nie obsługuje tego urządzenia. Użyj nowszej wersji.");
        QTest::newRow("unknown type") << R7KELReadoutResult(0, 0, QString(), QStringLiteral("ABC12345678901"), 1, 77)
                                      << version;
        QTest::newRow("negative type") << R7KELReadoutResult(0, 0, QString(), QString(), 1, -1) << version;
        // Status 1 and code 11 alone would give the time-out text, as in the next row; the type 77
        // decides first.
        QTest::newRow("unknown type beats failure") << R7KELReadoutResult(1, 11, init, QString(), 0, 77) << version;
        // The short constructor names no device type, and its default must not count as unknown,
        // or the rows from here on would show the version message.
        QTest::newRow("time-out") << R7KELReadoutResult(1, 11, init)
                                  << init + QStringLiteral(" Upłynął czas oczekiwania na odpowiedź urządzenia.");
        QTest::newRow("code 5") << R7KELReadoutResult(1, 5, init) << init + QStringLiteral(" Kod komunikacji: 5");
        QTest::newRow("huge code") << R7KELReadoutResult(1, std::numeric_limits<qint32>::max(), init)
                                   << init + QStringLiteral(" Kod komunikacji: 2147483647");
        QTest::newRow("negative code") << R7KELReadoutResult(1, -3, init) << init;
        QTest::newRow("unknown status, long text")
            << R7KELReadoutResult(999, 0, QString(5000, QLatin1Char('x'))) << QString(5000, QLatin1Char('x'));
        QTest::newRow("rich text stays text") << R7KELReadoutResult(1, 0, QStringLiteral("<b>x</b>"))
                                              << QStringLiteral("<b>x</b>");
    }

    void phase1Outcome()
    {
        QFETCH(R7KELReadoutResult, result);
        QFETCH(QString, shown);
        Script phase1;
        phase1.result = result;
        // Keeps phase 1 running until the checks of the busy state are done; without it the result
        // could arrive before they look.
        phase1.hold = true;
        m_scripts = {phase1};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Odczytuję informacje o urządzeniu....."));
            // A maximum of 0 makes Qt draw the bar as busy, with no percentage. That fits phase 1,
            // which has no measure of progress.
            QCOMPARE(bar(d)->maximum(), 0);
            QVERIFY(!cancelButton(d)->isEnabled());
            release(*m_records.at(0));
            QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Wystąpił błąd odczytu danych."));
            QCOMPARE(label(d, "m_msg2")->text(), shown);
            // Plain text keeps markup in a message from being interpreted: "<b>x</b>" has to
            // appear as those eight characters.
            QCOMPARE(label(d, "m_msg2")->textFormat(), Qt::PlainText);
            QCOMPARE(label(d, "m_msg2")->styleSheet(), QStringLiteral("color: Red; font-weight: bold"));
            QCOMPARE(bar(d)->format(), QString());
            // One of one fills the bar completely, so the failure colour covers its whole width;
            // the empty format removes the percentage.
            QCOMPARE(bar(d)->maximum(), 1);
            QCOMPARE(bar(d)->value(), 1);
            verifyFailureLook(d);
            closeEnded(d);
        });
        // A failed first phase must not start the second.
        QCOMPARE(m_records.size(), 1);
        QCOMPARE(m_records.at(0)->setup.phase, 1);
    }

    // What each phase's worker is prepared with.
    void workerSetup_data()
    {
        QTest::addColumn<bool>("tracing");
        QTest::newRow("without communication trace") << false;
        QTest::newRow("with communication trace") << true;
    }

    void workerSetup()
    {
        QFETCH(bool, tracing);
        R7Settings &settings = r7guitest::kelApp()->settings();
        // The settings belong to the application and outlive this test, so they are changed only
        // under the guard below.
        settings.setCommTracing(tracing);
        settings.setReadTimeout(17);
        // Runs on an early return from a failed check as well. It puts back fixed values, no
        // tracing and a time-out of 10, not whatever was set before.
        auto restore = qScopeGuard([&] {
            settings.setCommTracing(false);
            settings.setReadTimeout(10);
        });
        Script phase1;
        phase1.result = found(kUniqNew);
        // Set on phase 1's result and looked for in phase 2's setup below: the dialog has to carry
        // the flag across.
        phase1.result.skipFm = true;
        Script phase2;
        phase2.result = R7KELReadoutResult(0, 0, QString());
        m_scripts = {phase1, phase2};
        R7KELDiskCacheItem item;
        item.name = QStringLiteral("Nowa kasa");
        auto dialog = makeDialog(item);
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            closeEnded(d);
        });
        QCOMPARE(m_records.size(), 2);
        // Both phases must get the same surroundings. The catalogue and the cache are compared as
        // pointers, so they have to be the application's own objects and not copies.
        for (const std::shared_ptr<Record> &record : qAsConst(m_records)) {
            const Setup &s = record->setup;
            QCOMPARE(s.timeout, 17);
            // The test's log sink writes no file: the name is the suffix alone.
            QCOMPARE(s.debugFileName, tracing ? QStringLiteral("-comm.log+") : QString());
            QCOMPARE(s.catalog, &cache()->catalog());
            QCOMPARE(s.diskCache, cache());
        }
        QCOMPARE(m_records.at(0)->setup.phase, 1);
        // Phase 1 does not know the device yet; its answer supplies the number that phase 2's item
        // is checked for below.
        QVERIFY(m_records.at(0)->setup.item.uniq.isEmpty());
        QCOMPARE(m_records.at(1)->setup.phase, 2);
        QCOMPARE(m_records.at(1)->setup.skipFm, true);
        QCOMPARE(m_records.at(1)->setup.dataDirectory, r7guitest::kelApp()->dataDirectory());
        QCOMPARE(m_records.at(1)->setup.item.uniq, QString::fromLatin1(kUniqNew));
    }

    // For the unknown numbers the pictures stay as the preceding step 2 left them, with files and
    // fiscal memory on and the journal off. The bar still follows the number: 4 gets a range up to
    // 100 as steps 2 and 3 do, while -7 stays busy like 0 and 1.
    void stepPictures_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QVector<bool>>("enabled"); // files, fiscal memory, journal
        QTest::addColumn<int>("maximum");
        QTest::newRow("none") << 0 << QVector<bool>{false, false, false} << 0;
        QTest::newRow("identified") << 1 << QVector<bool>{true, false, false} << 0;
        QTest::newRow("fiscal memory") << 2 << QVector<bool>{true, true, false} << 100;
        QTest::newRow("journal") << 3 << QVector<bool>{true, true, true} << 100;
        QTest::newRow("unknown above") << 4 << QVector<bool>{true, true, false} << 100;
        QTest::newRow("unknown below") << -7 << QVector<bool>{true, true, false} << 0;
    }

    void stepPictures()
    {
        QFETCH(int, part);
        QFETCH(QVector<bool>, enabled);
        QFETCH(int, maximum);
        auto dialog = makeDialog();
        dialog->findChild<QProgressBar *>()->setRange(0, 0);
        // Gives the dialog a previous step, so the test shows what a change of step resets and not
        // only what it sets.
        dialog->onNextStep(2, QStringLiteral("poprzedni"));
        // Step 2 has just given the bar its range of 100. Going back to busy makes sure that the
        // maximum checked at the end comes from the calls after this line.
        dialog->findChild<QProgressBar *>()->setRange(0, 0);
        // Leaves text in m_msg3; its emptiness below then proves that a new step clears the old
        // detail.
        dialog->onProgress(10, QStringLiteral("stary"));
        dialog->onNextStep(part, QStringLiteral("Krok %1").arg(part));
        // Each group is one step's three labels, in the same order as the enabled column, and they
        // must switch together.
        const QVector<QVector<const char *>> groups{{"m_right0", "m_fi1", "m_fi2"},
                                                    {"m_right1", "m_fm1", "m_fm2"},
                                                    {"m_right2", "m_pm1", "m_pm2"}};
        for (int g = 0; g < groups.size(); ++g)
            for (const char *name : groups.at(g))
                QVERIFY2(label(*dialog, name)->isEnabled() == enabled.at(g), name);
        // The device check is over before any of these steps, so its pictures stay on even when
        // step 0 turns the others off.
        QVERIFY(label(*dialog, "m_check1")->isEnabled());
        QVERIFY(label(*dialog, "m_check2")->isEnabled());
        QCOMPARE(label(*dialog, "m_msg2")->text(), QStringLiteral("Krok %1").arg(part));
        QVERIFY(label(*dialog, "m_msg3")->text().isEmpty());
        QCOMPARE(bar(*dialog)->maximum(), maximum);
        // A busy bar has no percentage to show, so the format matters only with a real range.
        if (maximum)
            QCOMPARE(bar(*dialog)->format(), QStringLiteral("%p%"));
    }

    void progress_data()
    {
        QTest::addColumn<double>("perc");
        QTest::addColumn<int>("shown");
        // The value that progress() sets before the one under test; rows that expect it say that
        // the bar must ignore the new value.
        const int unchanged = 17;
        // Running progress stops at 99. The full 100 is kept for a finished readout, as
        // successAndAutoClose() checks.
        QTest::newRow("150") << 150.0 << 99;
        QTest::newRow("99") << 99.0 << 99;
        // Fractions are cut off, not rounded: 98.99 shows as 98.
        QTest::newRow("98.99") << 98.99 << 98;
        QTest::newRow("42.9") << 42.9 << 42;
        QTest::newRow("0") << 0.0 << 0;
        // NaN compares false with everything, so a plain range check can let it slip through, and
        // converting it to int is undefined in C++. The same goes for the huge and infinite values
        // below, which must be limited before any conversion.
        QTest::newRow("NaN") << std::nan("") << unchanged;
        QTest::newRow("-5") << -5.0 << unchanged;
        QTest::newRow("-1e300") << -1e300 << unchanged;
        QTest::newRow("1e300") << 1e300 << 99;
        QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << 99;
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << unchanged;
    }

    void progress()
    {
        QFETCH(double, perc);
        QFETCH(int, shown);
        auto dialog = makeDialog();
        // Step 2 gives the bar its range of 0 to 100, without which there would be no value to
        // compare.
        dialog->onNextStep(2, QStringLiteral("Odczyt"));
        dialog->onProgress(17, QString());
        dialog->onProgress(perc, QStringLiteral("plik 3 z 7"));
        QCOMPARE(bar(*dialog)->value(), shown);
        // The detail text is shown even when the number that came with it was ignored.
        QCOMPARE(label(*dialog, "m_msg3")->text(), QStringLiteral("plik 3 z 7"));
    }

    // A whole reading run: steps and progress from the worker, success, and
    // the dialog closing itself.
    void successAndAutoClose()
    {
        Script phase1;
        phase1.result = found(kUniqNew);
        Script phase2;
        // Includes a value above the range and a NaN, so the odd numbers also pass through the
        // queued signals from the worker's thread and must not disturb the success at the end.
        phase2.steps = {{1, 0, QStringLiteral("Wyszukuję pliki")},
                        {2, 0, QStringLiteral("Odczyt pamięci fiskalnej")},
                        {-1, 150, QStringLiteral("FMEM 1 z 2")},
                        {3, 0, QStringLiteral("Odczyt pamięci chronionej")},
                        {-1, std::nan(""), QStringLiteral("0 z 0")}};
        phase2.result = R7KELReadoutResult(0, 0, QString());
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(label(d, "m_msg2")->text(), QStringLiteral("Odczyt danych zakończony poprawnie."));
            QVERIFY(label(d, "m_msg3")->text().isEmpty());
            // The last valid progress was limited to 99 and the NaN changed nothing, so 100 can
            // only come from the success itself.
            QCOMPARE(bar(d)->value(), 100);
            QVERIFY(label(d, "m_pm1")->isEnabled());
            QCOMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            QVERIFY(cancelButton(d)->isEnabled());
            saveArtefact(&d, QStringLiteral("done"));
            auto *timer = d.findChild<QTimer *>(QStringLiteral("closeTimer"));
            // Found by its object name, which is therefore part of what this test fixes.
            QVERIFY(timer && timer->isActive() && timer->isSingleShot());
            QCOMPARE(timer->interval(), 5000);
            // Changing the interval of a running timer starts it afresh with the new one, so the
            // dialog closes after about 20 ms and the test need not sit out the 5 seconds.
            timer->setInterval(20);
            QTRY_VERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Rejected));
        });
    }

    // Only the failed step shows the failure picture; the earlier ones keep
    // theirs (the check's tick), the later ones their own, not done.
    static void verifyFailedStep(QDialog &d, const QString &failed)
    {
        // Becomes true once the loop, which follows the order of the steps, has passed the failed
        // one. From then on each step must also be disabled.
        bool later = false;
        for (const QString &name : {QStringLiteral("m_check1"), QStringLiteral("m_fi1"), QStringLiteral("m_fm1"),
                                    QStringLiteral("m_pm1")}) {
            QLabel *step = label(d, name.toLatin1().constData());
            // Compared as images, because QPixmap has no comparison by content.
            const QImage shown = step->pixmap(Qt::ReturnByValue).toImage();
            const QImage own = QPixmap(kStepPictures.value(name)).toImage();
            if (name == failed) {
                QVERIFY2(shown != own && mostlyRed(step->pixmap(Qt::ReturnByValue)), qPrintable(name));
                // The failure picture has the size of the one it replaces, so the form keeps its
                // layout.
                QCOMPARE(shown.size(), own.size());
                QVERIFY2(step->isEnabled(), qPrintable(name));
                later = true;
            } else {
                QVERIFY2(shown == own, qPrintable(name));
                if (later)
                    QVERIFY2(!step->isEnabled(), qPrintable(name));
            }
        }
    }

    // A device that does not answer, on loopback: nothing listens on the UDP
    // port, or the TCP port is closed. The check fails within seconds and its
    // picture says so.
    void aFailedCheckShowsTheFailurePicture_data()
    {
        QTest::addColumn<int>("proto");
        QTest::newRow("UDP, nothing listens") << 0;
        QTest::newRow("cash protocol, closed TCP port") << 1;
        QTest::newRow("printer protocol, closed TCP port") << 2;
    }

    void aFailedCheckShowsTheFailurePicture()
    {
        QFETCH(int, proto);
        R7KELDiskCacheItem item;
        item.commType = 1;
        item.proto = proto;
        item.ip = QStringLiteral("127.0.0.1");
        // Row 0 uses UDP and the others TCP, so the port is looked for with the matching protocol.
        item.port = unusedPort(proto == 0);
        QVERIFY(item.port > 0);
        item.name = QStringLiteral("Kasa bez odpowiedzi");
        // Built by hand, without the worker factory: the real worker has to run into the dead port
        // itself.
        R7KELReadoutDialog dialog;
        dialog.setUsedNames(&m_usedNames);
        dialog.setItem(item);
        runDriven(dialog, [&](R7KELReadoutDialog &d) {
            // The real worker may have to wait for an answer that never comes, hence a limit far
            // above the macro's default of 5 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(cancelButton(d)->text(), QStringLiteral("Zamknij"), 60000);
            QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Wystąpił błąd odczytu danych."));
            QVERIFY(!label(d, "m_msg2")->text().isEmpty());
            verifyFailureLook(d);
            verifyFailedStep(d, QStringLiteral("m_check1"));
            saveArtefact(&d, QStringLiteral("check-failed"));
            closeEnded(d);
        });
        // The test began with an empty cache, so any item here would be a folder left by the
        // failed check.
        cache()->query();
        QVERIFY(cache()->items().isEmpty());
    }

    // Phase 2 failing at each of its steps.
    void aFailedStepShowsTheFailurePicture_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("failed");
        QTest::newRow("searching files") << 1 << QStringLiteral("m_fi1");
        QTest::newRow("fiscal memory") << 2 << QStringLiteral("m_fm1");
        QTest::newRow("journal") << 3 << QStringLiteral("m_pm1");
    }

    void aFailedStepShowsTheFailurePicture()
    {
        QFETCH(int, part);
        QFETCH(QString, failed);
        Script phase1;
        phase1.result = found(kUniqNew);
        Script phase2;
        // Announces every step up to the one that fails. For part 2 these are steps 1 and 2, so
        // the files step counts as done, fiscal memory as failed and the journal as not reached.
        for (int p = 1; p <= part; ++p)
            phase2.steps << Step{p, 0, QStringLiteral("Krok %1").arg(p)};
        phase2.result = R7KELReadoutResult(1, 11, QStringLiteral("Błąd odczytu pliku."));
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Wystąpił błąd odczytu danych."));
            verifyFailedStep(d, failed);
            if (part == 2)
                saveArtefact(&d, QStringLiteral("fiscal-memory-failed"));
            closeEnded(d);
        });
    }

    // Escape: nothing while the button is disabled, cancels phase 2, closes at the end.
    void escape()
    {
        Script phase1;
        phase1.result = found(kUniqNew);
        // Both phases hold, so the test decides when each one ends and Escape meets a running
        // phase both times.
        phase1.hold = true;
        Script phase2;
        phase2.hold = true;
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(d.isVisible());
            QVERIFY(!m_records.at(0)->cancelled);
            saveArtefact(&d, QStringLiteral("checking"));
            // Phase 1 ends (the fake hands in its result once told to).
            release(*m_records.at(0));
            QTRY_COMPARE(m_records.size(), 2);
            // The second record appears before its worker even exists, so the test also waits for
            // the button, which Escape depends on.
            QTRY_VERIFY(cancelButton(d)->isEnabled());
            QTest::keyClick(&d, Qt::Key_Escape);
            // Checked without waiting: the key press must have reached the worker by the time
            // keyClick() returns.
            QVERIFY(m_records.at(1)->cancelled);
            QTRY_COMPARE(label(d, "m_msg2")->text(), QStringLiteral("Odczyt przerwany na życzenie użytkownika."));
            // The first Escape only cancels; the dialog stays open with its message until the
            // second one closes it.
            QVERIFY(d.isVisible());
            QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(!d.isVisible());
        });
    }

    // Enter, typed on the heels of the dialog that started the readout, never
    // cancels it: only the button itself or Escape does.
    void enterDoesNotCancel_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterDoesNotCancel()
    {
        QFETCH(int, key);
        Script phase1;
        phase1.result = found(kUniqNew);
        Script phase2;
        // Keeps phase 2 running; with a finished phase there would be nothing for Enter to cancel.
        phase2.hold = true;
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(m_records.size(), 2);
            QTRY_VERIFY(cancelButton(d)->isEnabled());
            // A QDialog passes Enter on to its default button, and a push button in a dialog can
            // become that by itself. The key is therefore sent to the dialog and to the button.
            QTest::keyClick(&d, Qt::Key(key));
            QTest::keyClick(cancelButton(d), Qt::Key(key));
            // Lets anything the keys may have queued take effect before the check that nothing was
            // cancelled.
            QCoreApplication::processEvents();
            QVERIFY(!m_records.at(1)->cancelled);
            QVERIFY(d.isVisible());
            // Shows that the phase could be cancelled all along, and ends the hold.
            QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(m_records.at(1)->cancelled);
        });
    }

    // Requirement: no route closes the dialog while a phase runs.
    void closeOnlyAfterTheEnd()
    {
        Script phase1;
        phase1.result = found(kUniqNew);
        phase1.hold = true;
        Script phase2;
        phase2.hold = true;
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            // close() returns false when the dialog turns the close event down.
            QVERIFY(!d.close());
            d.reject();
            QVERIFY(d.isVisible());
            release(*m_records.at(0));
            QTRY_VERIFY(cancelButton(d)->isEnabled());
            QVERIFY(!d.close());
            // reject() called from code must do nothing at all here: unlike Escape it does not
            // cancel the phase either, as the check two lines below shows.
            d.reject();
            QVERIFY(d.isVisible());
            QVERIFY(!m_records.at(1)->cancelled);
            cancelButton(d)->click();
            QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            // The same call that was refused twice now succeeds, because the phases are over.
            QVERIFY(d.close());
            QVERIFY(!d.isVisible());
        });
    }

    // After the result the worker's thread still settles the folder: the
    // dialog closes only once it has ended.
    void closeWaitsForTheThread()
    {
        Script phase1;
        phase1.result = found(kUniqNew);
        Script phase2;
        phase2.result = R7KELReadoutResult(0, 0, QString());
        // Long enough that the caption has changed and the button is clicked while the worker is
        // still in its slot.
        phase2.settleMs = 300;
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            closeEnded(d);
            // The flag is set by the worker's destructor, so the click can only have returned
            // after the thread's end. The dialog may show its result earlier, but it must not
            // close earlier.
            QVERIFY(m_records.at(1)->threadFinished);
        });
    }

    // Quitting the application or destroying the dialog while a phase runs
    // cancels the phase and returns only once its thread has ended.
    void quitOrDestroyWhileRunning_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<int>("phase");
        QTest::newRow("quit in phase 1") << true << 1;
        QTest::newRow("quit in phase 2") << true << 2;
        QTest::newRow("destroyed in phase 1") << false << 1;
        QTest::newRow("destroyed in phase 2") << false << 2;
    }

    void quitOrDestroyWhileRunning()
    {
        QFETCH(bool, quit);
        QFETCH(int, phase);
        Script phase1;
        phase1.result = found(kUniqNew);
        // For the phase 1 rows the first worker holds and the second script stays unused; for the
        // phase 2 rows phase 1 passes straight through.
        phase1.hold = phase == 1;
        Script phase2;
        phase2.hold = true;
        m_scripts = {phase1, phase2};
        auto dialog = makeDialog();
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE(m_records.size(), phase);
            if (phase == 2)
                QTRY_VERIFY(cancelButton(d)->isEnabled());
            if (quit) {
                // Called by name on the dialog's own thread, so it runs at once and has ended when
                // this line returns. The checks below need no waiting for that reason. A false
                // result would mean that there is no such slot.
                QVERIFY(QMetaObject::invokeMethod(&d, "onApplicationQuits"));
                QVERIFY(m_records.last()->cancelled);
                QVERIFY(m_records.last()->threadFinished);
                QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Anulowano na życzenie użytkownika."));
                // A result still queued changes nothing; no further phase starts.
                QCoreApplication::processEvents();
                QCOMPARE(m_records.size(), phase);
                QCOMPARE(label(d, "m_msg1")->text(), QStringLiteral("Anulowano na życzenie użytkownika."));
                closeEnded(d);
            }
        });
        // The lambda left the phase running, and the first check makes sure that the return of
        // runReadout() did not cancel it. What follows is therefore the work of the dialog's
        // destructor alone.
        if (!quit) {
            QVERIFY(!m_records.last()->cancelled);
            dialog.reset();
            QVERIFY(m_records.last()->cancelled);
            QVERIFY(m_records.last()->threadFinished);
        }
        // Covers both ways out: no worker was started after the one that was cut short.
        QCOMPARE(m_records.size(), phase);
    }

    // The real worker against the loopback device: a new device is read
    // whole, and its folder passes the readout's consistency check.
    void endToEndNewDevice()
    {
        // Declared before the dialog, so it is destroyed after it and the worker has a device to
        // talk to until the end.
        readouttest::SimDevice device;
        QVERIFY(device.start(readouttest::Front::Udp));
        auto dialog = realDialog(device);
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_COMPARE_WITH_TIMEOUT(label(d, "m_msg2")->text(), QStringLiteral("Odczyt danych zakończony poprawnie."),
                                      240000);
            closeEnded(d);
        });
        cache()->query();
        const QString folder = cache()->getPathByUniq(device.builder->uniq());
        QVERIFY(!folder.isEmpty());
        // checkFolder() answers with an empty string when it finds nothing to report. Its last
        // argument is true here, for a device that was read whole, and false where a read was cut
        // short.
        QCOMPARE(readouttest::checkFolder(folder, device, true), QString());
    }

    // Cancelled while the device holds a journal file: the worker's cancelled
    // text, and no device folder is left behind.
    void endToEndCancelled()
    {
        readouttest::SimDevice device;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> holding{false};
        bool go = false;
        device.sim->setRequestHook([&](const testkit::SimRequest &request) {
            // The exchange is reached only for journal paths and returns the previous value. The
            // first such request finds false and is held; later ones find true and are answered
            // normally.
            if (!request.path.contains(QLatin1String("EJ0/DOC")) || holding.exchange(true))
                return;
            std::unique_lock<std::mutex> lock(mutex);
            // Blocks the simulator's serving thread, so the device stays silent in the middle of
            // the file until go is set.
            wake.wait(lock, [&] { return go; });
        });
        // If a check fails before the hold is lifted, this still frees the serving thread;
        // otherwise shutting the simulator down would wait for it without end. The guard is
        // declared after the device and so runs before the device is destroyed.
        auto letGo = qScopeGuard([&] {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
            wake.notify_all();
        });
        QVERIFY(device.start(readouttest::Front::Udp));
        auto dialog = realDialog(device);
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 240000);
            QVERIFY(cancelButton(d)->isEnabled());
            // Cancelled first, released afterwards: the worker is then sure to be waiting for the
            // device when the cancel arrives.
            cancelButton(d)->click();
            // The block below does the guard's work now, as the readout cannot end while the
            // device is still holding.
            letGo.dismiss();
            {
                std::lock_guard<std::mutex> lock(mutex);
                go = true;
                wake.notify_all();
            }
            QTRY_COMPARE_WITH_TIMEOUT(label(d, "m_msg1")->text(), QStringLiteral("Wystąpił błąd odczytu danych."), 240000);
            QVERIFY2(label(d, "m_msg2")->text().startsWith(QStringLiteral("Odczyt przerwany przez użytkownika")),
                     qPrintable(label(d, "m_msg2")->text()));
            saveArtefact(&d, QStringLiteral("cancelled"));
            closeEnded(d);
        });
        cache()->query();
        QVERIFY(!cache()->containsUniq(device.builder->uniq()));
        // Looks at the directory itself and not only at the cache's list, so a folder that the
        // cache does not recognise would be noticed too.
        QCOMPARE(QDir(cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // The real worker, its dialog destroyed while phase 2 reads the journal:
    // the readout is cancelled, the dialog goes within its runner's bound,
    // and the cache holds no half-written folder.
    void destroyedDuringARealReadout()
    {
        readouttest::SimDevice device;
        std::atomic<bool> reading{false};
        // Unlike the hook in endToEndCancelled(), this one only notes the request and lets the
        // device answer, so the readout is in full flow when the dialog goes.
        device.sim->setRequestHook([&](const testkit::SimRequest &request) {
            if (request.path.contains(QLatin1String("EJ0/DOC")))
                reading = true;
        });
        QVERIFY(device.start(readouttest::Front::Udp));
        auto dialog = realDialog(device);
        // Returns as soon as the journal is being read and leaves the dialog to be destroyed below
        // with phase 2 running.
        runDriven(*dialog, [&](R7KELReadoutDialog &) { QTRY_VERIFY_WITH_TIMEOUT(reading.load(), 240000); });
        QElapsedTimer closing;
        closing.start();
        dialog.reset();
        QVERIFY2(closing.elapsed() < 30000, qPrintable(QString::number(closing.elapsed())));

        cache()->query();
        QCOMPARE(readouttest::leftovers(cacheRoot()), QStringList());
        // Two outcomes are allowed: no folder at all, or a partial one that is consistent in
        // itself.
        const QString folder = cache()->getPathByUniq(device.builder->uniq());
        if (!folder.isEmpty())
            QCOMPARE(readouttest::checkFolder(folder, device, false), QString());
    }

    // The device stops in the middle of a read over a TCP front: its
    // connection and its port close. A closed connection is no time-out to
    // sit out, so the readout's error shows within the read time-out of the
    // stop; the cache keeps a consistent partial device, or the known device
    // byte for byte.
    void endToEndDeviceStops_data()
    {
        QTest::addColumn<int>("front");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("command"); // the request at which the device stops
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("shown"); // m_msg2, or its start when `known` is false
        // The device stops at the third journal file request, so some documents have already
        // arrived and a partial device can be kept.
        QTest::newRow("cash frames, new device, journal download")
            << int(readouttest::Front::TcpCash) << false << 0x42 << QStringLiteral("EJ0/DOC/") << 3
            << QStringLiteral("Błąd odczytu pliku: EJ0/DOC/");
        // Nothing is kept from this read: the device stops at the first matching request of the
        // scan, and the folder from the earlier read has to survive untouched.
        QTest::newRow("printer frames, known device, folder scan")
            << int(readouttest::Front::TcpPrinter) << true << 0x41 << QStringLiteral("EJ0") << 1
            << QStringLiteral("Wystąpił błąd w trakcie skanowania katalogów.");
    }

    void endToEndDeviceStops()
    {
        QFETCH(int, front);
        QFETCH(bool, known);
        QFETCH(int, command);
        QFETCH(QString, path);
        QFETCH(int, at);
        QFETCH(QString, shown);
        readouttest::SimDevice device;
        QVERIFY(device.start(readouttest::Front(front)));
        const QString uniq = device.builder->uniq();
        QString before;
        // A complete readout comes first to create the known device. Its digest is what the folder
        // must still match after the broken read.
        if (known) {
            auto first = realDialog(device, readouttest::Front(front));
            runDriven(*first, [&](R7KELReadoutDialog &d) {
                QTRY_COMPARE_WITH_TIMEOUT(label(d, "m_msg2")->text(),
                                          QStringLiteral("Odczyt danych zakończony poprawnie."), 240000);
                closeEnded(d);
            });
            cache()->query();
            QVERIFY(cache()->containsUniq(uniq));
            before = readouttest::folderDigest(cache()->getPathByUniq(uniq));
            // The counters then cover only the second read, which the comparisons near the end
            // depend on.
            device.sim->resetCounters();
        }
        // Created after the first readout, so its count starts with the read under test. It is
        // declared after the device, whose simulator it refers to, and so goes before it.
        StopOnRequest stop(*device.sim, quint8(command), path, at);
        std::unique_ptr<R7KELReadoutDialog> dialog;
        if (known) {
            dialog = std::make_unique<R7KELReadoutDialog>();
            dialog->setUsedNames(&m_usedNames);
            dialog->setItem(cache()->getItemByUniq(uniq));
        } else {
            dialog = realDialog(device, readouttest::Front(front));
        }
        // The setting is in seconds, the macros take milliseconds.
        const int timeoutMs = r7guitest::kelApp()->settings().readTimeout() * 1000;
        runDriven(*dialog, [&](R7KELReadoutDialog &d) {
            QTRY_VERIFY_WITH_TIMEOUT(stop.stopped(), 240000);
            // Started only after stop() has returned, so it measures the dialog's reaction and not
            // the time the simulator takes to shut down.
            QElapsedTimer sinceStop;
            sinceStop.start();
            QTRY_COMPARE_WITH_TIMEOUT(label(d, "m_msg1")->text(), QStringLiteral("Wystąpił błąd odczytu danych."),
                                      timeoutMs);
            QVERIFY2(sinceStop.elapsed() < timeoutMs, qPrintable(QString::number(sinceStop.elapsed())));
            const QString text = label(d, "m_msg2")->text();
            if (known) {
                QCOMPARE(text, shown);
            } else {
                // The name of the file that was being read stands between the fixed start and the
                // fixed end and is left open.
                QVERIFY2(text.startsWith(shown)
                             && text.endsWith(QStringLiteral(". Dane już odczytane zostaną zachowane.")),
                         qPrintable(text));
            }
            verifyFailureLook(d);
            saveArtefact(&d, QStringLiteral("device-stopped-%1").arg(known ? QStringLiteral("known") : QStringLiteral("new")));
            closeEnded(d);
        });
        // The TCP front served the read up to the stop.
        QVERIFY(device.sim->frames() >= device.sim->totalRequests());
        // The device must have received at least as many requests as were needed to trigger the
        // stop.
        QVERIFY(device.sim->totalRequests() >= quint64(at));
        QCOMPARE(device.sim->frameErrors(), quint64(0));

        cache()->query();
        const QString folder = cache()->getPathByUniq(uniq);
        QVERIFY(!folder.isEmpty());
        QCOMPARE(readouttest::leftovers(cacheRoot()), QStringList());
        if (known) {
            QCOMPARE(readouttest::folderDigest(folder), before);
            QCOMPARE(readouttest::checkFolder(folder, device, true), QString());
        } else {
            QCOMPARE(readouttest::checkFolder(folder, device, false), QString());
            const int indexed = readouttest::sql(folder, QStringLiteral("SELECT count(*) FROM documents")).toInt();
            // More than none and fewer than all: this proves that the read really broke off in the
            // middle and that what had arrived was indexed.
            QVERIFY2(indexed > 0 && indexed < device.documents().size(), qPrintable(QString::number(indexed)));
        }
    }

    // Each row gives the device the user asked for, the devices in the cache, the one that
    // answered, the user's replies and the outcome. Replies are listed in the order in which the
    // dialog asks.
    void settling_data()
    {
        QTest::addColumn<QByteArray>("itemUniq"); // empty: a new device
        QTest::addColumn<Cached>("cached");
        QTest::addColumn<QByteArray>("answered");
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<Expected>("expected");

        const Cached onlyA{{QString::fromLatin1(kUniqA), 9}};
        const Cached both{{QString::fromLatin1(kUniqA), 9}, {QString::fromLatin1(kUniqB), 9}};
        // The names stored in the cached folders, which apply when the user gives no other.
        const QString nameA = QStringLiteral("Kasa testowa ABC12345678901");
        const QString nameB = QStringLiteral("Kasa testowa XYZ98765432109");
        const QString a = deviceText(kUniqA), b = deviceText(kUniqB), n = deviceText(kUniqNew);
        const QString tooOld = QStringLiteral("Baza danych urządzenia jest w starszej wersji niż wymagana (jest '8' "
                                              "wymagana '9'). Zregeneruj bazę danych aby załadować urządzenie.");
        const QString otherCached = QStringLiteral("Oczekiwano urządzenia o numerze unikatowym %1, ale znaleziono "
                                                   "urządzenie o numerze unikatowym %2, które znajduje się już w "
                                                   "pamięci podręcznej programu.")
                                        .arg(a, b);
        const QString otherNew = QStringLiteral("Oczekiwano urządzenia o numerze unikatowym %1, ale znaleziono "
                                                "urządzenie o numerze unikatowym %2, które nie znajduje się w pamięci "
                                                "podręcznej programu. Czy odczytać znalezione urządzenie i utworzyć "
                                                "nowe urządzenie?")
                                     .arg(a, n);
        const QString newCached = QStringLiteral("Rozpoczęto odczyt nowego urządzenia, ale znaleziono urządzenie o "
                                                 "numerze unikatowym %1, które znajduje się już w pamięci podręcznej "
                                                 "programu.")
                                      .arg(a);
        const QString rename = QStringLiteral("Podano nową nazwę dla urządzenia: 'Nowa kasa', ale znalezione "
                                              "urządzenie o numerze unikatowym %1 ma w bazie nazwę '%2'. Czy dokonać "
                                              "zmiany nazwy na nowo podaną nazwę?")
                                   .arg(a, nameA);
        const QString problem = QStringLiteral(" Niestety w trakcie kontroli bazy danych wykryto problem. ");

        // No question is needed. The name is the one settling() puts on the item, "Kasa 1", and
        // not the cached one.
        const Expected sameDevice = reading({}, kUniqA, QStringLiteral("Kasa 1"), QStringLiteral("A"), true);
        QTest::newRow("re-read, same device") << kUniqA << onlyA << kUniqA << Answers{} << sameDevice;

        const Expected oldIndex = ended(QStringLiteral("error"),
                          QStringLiteral("W trakcie próby odczytu urządzenia o numerze unikatowym %1 wykryto problem "
                                         "z bazą danych uniemożliwiający odczyt. ")
                                  .arg(a)
                              + tooOld);
        QTest::newRow("re-read, same device, old index")
            << kUniqA << Cached{{QString::fromLatin1(kUniqA), 8}} << kUniqA << Answers{} << oldIndex;

        // Taking another device switches name and folder as well: phase 2 gets B's cached name,
        // not the "Kasa 1" of the device that was asked for.
        const Expected takeB =
            reading({otherCached + QStringLiteral(" Czy odczytać znalezione urządzenie zamiast oczekiwanego?")}, kUniqB,
                    nameB, QStringLiteral("B"), true);
        QTest::newRow("re-read, other cached device, taken") << kUniqA << both << kUniqB << Answers{"yes"} << takeB;

        const Expected refuseB = ended(QStringLiteral("cancelled"), {}, takeB.questions);
        QTest::newRow("re-read, other cached device, refused") << kUniqA << both << kUniqB << Answers{"no"} << refuseB;

        // With an old index the dialog ends with an error and asks nothing, as the device could
        // not be read whatever the user replied.
        const Expected oldB = ended(QStringLiteral("error"), otherCached + problem + tooOld);
        QTest::newRow("re-read, other cached device, old index")
            << kUniqA << Cached{{QString::fromLatin1(kUniqA), 9}, {QString::fromLatin1(kUniqB), 8}}
            << kUniqB << Answers{} << oldB;

        const Expected newNamed = reading({otherNew}, kUniqNew, QStringLiteral("Nowa kasa"), QString(), false);
        QTest::newRow("re-read, other new device, named")
            << kUniqA << onlyA << kUniqNew << Answers{"yes", "name:Nowa kasa"} << newNamed;

        const Expected newRefused = ended(QStringLiteral("cancelled"), {}, {otherNew});
        QTest::newRow("re-read, other new device, refused")
            << kUniqA << onlyA << kUniqNew << Answers{"no"} << newRefused;
        // Giving no name ends the same way as refusing. The name dialog is not a message box, so
        // the list of questions holds only the first one.
        QTest::newRow("re-read, other new device, name cancelled")
            << kUniqA << onlyA << kUniqNew << Answers{"yes", "name-cancel"} << newRefused;

        const Expected fresh = reading({}, kUniqNew, QStringLiteral("Nowa kasa"), QString(), false);
        QTest::newRow("new device, not cached") << QByteArray() << onlyA << kUniqNew << Answers{} << fresh;

        const QString reread = newCached + QStringLiteral(" Czy odczytać ponownie?");
        // Two questions in a row: whether to read the cached device again, then whether the new
        // name replaces the stored one.
        const Expected renamed = reading({reread, rename}, kUniqA, QStringLiteral("Nowa kasa"), QStringLiteral("A"), true);
        QTest::newRow("new device, cached, renamed") << QByteArray() << onlyA << kUniqA << Answers{"yes", "yes"} << renamed;

        // The same questions and the same folder; only the reply to the second question, and with
        // it the name, differs.
        Expected keptName = renamed;
        keptName.name = nameA;
        QTest::newRow("new device, cached, name kept") << QByteArray() << onlyA << kUniqA << Answers{"yes", "no"} << keptName;

        const Expected refused = ended(QStringLiteral("cancelled"), {}, {reread});
        QTest::newRow("new device, cached, refused") << QByteArray() << onlyA << kUniqA << Answers{"no"} << refused;

        const Expected oldNew = ended(QStringLiteral("error"), newCached + problem + tooOld);
        QTest::newRow("new device, cached, old index")
            << QByteArray() << Cached{{QString::fromLatin1(kUniqA), 8}} << kUniqA << Answers{} << oldNew;
    }

    void settling()
    {
        QFETCH(QByteArray, itemUniq);
        QFETCH(Cached, cached);
        QFETCH(QByteArray, answered);
        QFETCH(Answers, answers);
        QFETCH(Expected, expected);

        // The folders must exist before the item is fetched below, as it comes from the cache.
        for (auto it = cached.cbegin(); it != cached.cend(); ++it)
            addCachedDevice(it.key().toLatin1(), it.value());

        R7KELDiskCacheItem item;
        if (itemUniq.isEmpty()) {
            item.name = QStringLiteral("Nowa kasa");
        } else {
            item = cache()->getItemByUniq(QString::fromLatin1(itemUniq));
            // Differs from the name in the cache, so the test can tell which of the two reaches
            // phase 2.
            item.name = QStringLiteral("Kasa 1");
        }
        // Values found in no cached device; the end of the test checks that they come through the
        // settling unchanged.
        item.ip = QStringLiteral("127.0.0.1");
        item.port = 4242;
        item.proto = 1;

        Script phase1;
        phase1.result = found(answered);
        Script phase2;
        // Holds phase 2 open, so that the state at its start can be examined; the driver then
        // cancels it.
        phase2.hold = true;
        m_scripts = {phase1, phase2};

        // Only the message boxes are answered here; the replies for the name dialog are set up
        // further down.
        for (const QString &answer : answers) {
            if (answer == QLatin1String("yes") || answer == QLatin1String("no"))
                prompts().answerMessage(answer == QLatin1String("yes") ? QMessageBox::Yes : QMessageBox::No,
                                        QStringLiteral("Pytanie"));
        }
        auto dialog = makeDialog(item);
        QString state;
        // Set up before the name dialogs, because the readout dialog is the first to open.
        prompts().answerDialog([&](QDialog &d) {
            // The settling is over in one of two ways: a second worker exists, or the button no
            // longer offers to cancel because the readout ended without one.
            QTRY_VERIFY(m_records.size() == 2 || !cancelButton(d)->text().startsWith(QLatin1String("Anuluj")));
            const QString msg1 = label(d, "m_msg1")->text();
            if (m_records.size() == 2) {
                state = QStringLiteral("reading");
                QCOMPARE(label(d, "m_msg2")->text(), QStringLiteral("Wyszukuję pliki do odczytania..."));
                QVERIFY(cancelButton(d)->isEnabled());
                QVERIFY(label(d, "m_fi1")->isEnabled());
                QVERIFY(!label(d, "m_fm1")->isEnabled());
                saveArtefact(&d, QStringLiteral("reading"));
                // The held worker would not finish by itself, and closeEnded() needs a dialog
                // whose phases are over.
                cancelButton(d)->click(); // cancels phase 2
                QTRY_COMPARE(cancelButton(d)->text(), QStringLiteral("Zamknij"));
            } else if (msg1 == QStringLiteral("Anulowano na życzenie użytkownika.")) {
                state = QStringLiteral("cancelled");
                verifyFailureLook(d);
                saveArtefact(&d, QStringLiteral("cancelled"));
            } else {
                state = QStringLiteral("error");
                QCOMPARE(msg1, QStringLiteral("Wystąpił błąd odczytu danych."));
                QCOMPARE(label(d, "m_msg2")->text(), expected.error);
                verifyFailureLook(d);
                saveArtefact(&d, QStringLiteral("failed"));
            }
            closeEnded(d);
        });
        for (const QString &answer : answers) {
            if (!answer.startsWith(QLatin1String("name")))
                continue;
            // The reply is captured by value, since the lambda runs long after this loop has
            // ended.
            prompts().answerDialog([answer](QDialog &d) {
                QCOMPARE(d.windowTitle(), QStringLiteral("Nowa nazwa"));
                if (answer == QLatin1String("name-cancel")) {
                    d.reject();
                    return;
                }
                // Cuts off the five characters of "name:", so "name:Nowa kasa" types "Nowa kasa".
                d.findChild<QLineEdit *>(QStringLiteral("m_lineEdit"))->setText(answer.mid(5));
                d.findChild<QPushButton *>(QStringLiteral("m_ok"))->click();
            });
        }
        // Everything that has to answer is set up by now; the call returns when the driver has
        // closed the dialog.
        dialog->runReadout();

        // The state is still empty if the driver never ran, so that case fails here as well.
        QCOMPARE(state, expected.state);
        QStringList questions;
        // The records cover dialogs too, so only message boxes are taken. Comparing the whole list
        // catches a question too many as well as a missing one.
        for (const R7ScriptedPrompts::Record &record : prompts().records())
            if (record.kind == R7ScriptedPrompts::Record::Message)
                questions << record.text;
        QCOMPARE(questions, expected.questions);
        // A refusal or an error must stop before a second worker is made.
        QCOMPARE(m_records.size(), expected.state == QLatin1String("reading") ? 2 : 1);
        if (m_records.size() < 2)
            return;
        const R7KELDiskCacheItem given = m_records.at(1)->setup.item;
        QCOMPARE(given.uniq, expected.uniq);
        QCOMPARE(given.name, expected.name);
        // An empty pathOf expects no path, as for a device without a folder; "A" and "B" stand for
        // the folders that addCachedDevice() noted in this run.
        QCOMPARE(given.path, expected.pathOf.isEmpty() ? QString() : m_folders.value(expected.pathOf == QLatin1String("A") ? kUniqA : kUniqB));
        QCOMPARE(given.fm, expected.fm);
        QCOMPARE(given.pm, expected.pm);
        // The volume comes from the device's answer, not from the item or the cached folder.
        QCOMPARE(given.volid, expected.volid);
        QCOMPARE(given.type, kType);
        if (expected.pathOf.isEmpty())
            QVERIFY(given.volids.empty());
        // The communication fields stay as the item had them.
        QCOMPARE(given.ip, QStringLiteral("127.0.0.1"));
        QCOMPARE(given.port, 4242);
        QCOMPARE(given.proto, 1);
        // Set by the driver's click, which shows that the cancel reached the worker of this phase.
        QVERIFY(m_records.at(1)->cancelled);
    }
};

R7_KELAPP_TEST_MAIN(ReadoutDialogTest)
#include "tst_readoutdialog.moc"
