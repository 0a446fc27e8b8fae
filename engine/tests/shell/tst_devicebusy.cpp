// A device that another copy of the program is writing, met from this one:
// opening it, reading it again and rebuilding its index from the main window,
// and the readout dialog settling on it. A helper process stands for the
// other copy in the middle of its write: it holds the device folder's lock
// and an exclusive SQLite transaction on "documents.db" (as a writer whose
// cache has spilled does), so that readers are told "database is locked".
// Whoever holds the folder is named, a database that only cannot be read now
// is shown as such, and neither is ever called broken nor offered a rebuild;
// nothing starts, no file of the folder changes, and once the helper is gone
// the device opens.
#include "DeviceActionsRig.h"
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KELDiskCache.h"
#include "R7KELReadoutDialog.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "ReadoutRig.h"
#include "SideloadTestRig.h"
#include "WaiterDialog.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include <sys/stat.h>

namespace {

const QString kHeld = QStringLiteral("Inna kopia programu zapisuje teraz dane tego urządzenia. Spróbuj ponownie, gdy "
                                     "skończy.");
const QString kUnreadable = QStringLiteral("Nie można teraz odczytać bazy danych urządzenia (");
const QString kTryLater = QStringLiteral("). Spróbuj ponownie później.");

QString holderState(const QString &folder);

// The other copy of the program, stopped in the middle of its write of the
// folder. It prints one line once it holds what it was asked to, then waits
// to be killed; the object kills it at the latest when it goes.
class OtherWriter
{
public:
    ~OtherWriter() { end(); }

    // Empty once the helper holds the database (and, with `folderLock`, the
    // folder's lock), as a third process finds; else what went wrong.
    QString hold(const QString &folder, bool folderLock)
    {
        static const char script[] = R"py(
import fcntl, os, sqlite3, sys, time
folder, lock = sys.argv[1], sys.argv[2] == '1'
if lock:
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
db = sqlite3.connect(os.path.join(folder, 'documents.db'), timeout=0, isolation_level=None)
mode = db.execute('PRAGMA journal_mode').fetchone()[0]
db.execute('BEGIN EXCLUSIVE')
print('holding', mode, flush=True)
while True:
    time.sleep(60)
)py";
        m_process.start(QStringLiteral("python3"),
            { QStringLiteral("-c"), QString::fromLatin1(script), folder,
                folderLock ? QStringLiteral("1") : QStringLiteral("0") });
        if (!m_process.waitForStarted(60000))
            return QStringLiteral("python3 did not start");
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(120000))
                return QStringLiteral("no word from the helper: ")
                    + QString::fromUtf8(m_process.readAllStandardError());
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        // In WAL mode an exclusive transaction keeps no reader out: the
        // helper would stand for nothing.
        if (line != QStringLiteral("holding delete"))
            return QStringLiteral("the helper said: ") + line;
        const QString state = holderState(folder);
        const QString expected = folderLock ? QStringLiteral("folder held, database: database is locked")
                                            : QStringLiteral("folder free, database: database is locked");
        return state == expected ? QString() : QStringLiteral("a third process finds: ") + state;
    }

    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
};

// What a third process finds, by python: whether the folder's lock is taken
// and whether a reader of the database is kept out.
QString holderState(const QString &folder)
{
    const testkit::ProcessResult r = testkit::runProcess(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import fcntl, os, sqlite3, sys\n"
                           "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)\n"
                           "try:\n"
                           "    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                           "    print('folder free', end='')\n"
                           "except BlockingIOError:\n"
                           "    print('folder held', end='')\n"
                           "db = sqlite3.connect(os.path.join(sys.argv[1], 'documents.db'), timeout=0)\n"
                           "try:\n"
                           "    db.execute(\"SELECT value FROM kel WHERE param='dbversion'\").fetchall()\n"
                           "    print(', database readable')\n"
                           "except sqlite3.OperationalError as e:\n"
                           "    print(', database:', e)\n"),
            folder });
    return QString::fromUtf8(r.out + r.err).trimmed();
}

// The inodes of the folder's three files: a file replaced by one of the same
// bytes (an index rebuilt under the other copy's transaction) differs here.
QString inodes(const QString &folder)
{
    QStringList found;
    for (const char *name : { "cache", "documents.db", "device.json" }) {
        struct stat st
        {
        };
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(name)));
        found << QStringLiteral("%1:%2").arg(QLatin1String(name),
            ::stat(path.constData(), &st) == 0 ? QString::number(qulonglong(st.st_ino)) : QStringLiteral("-"));
    }
    return found.join(QLatin1Char(' '));
}

// Counts the times the waiting dialog of a device worker is shown.
class ShowCounter : public QObject
{
public:
    int shown = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

QMenu *openPopup()
{
    QMenu *menu = nullptr;
    const bool open = QTest::qWaitFor(
        [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000);
    return open ? menu : nullptr;
}

// A prompt that treats the database as broken or offers to rebuild it.
QString brokenClaim(const QList<R7ScriptedPrompts::Record> &records)
{
    for (const R7ScriptedPrompts::Record &r : records) {
        for (const char *word : { "nieprawidłowa", "Zregeneruj", "Czy wykonać?" }) {
            if (r.text.contains(QString::fromUtf8(word)))
                return r.text;
        }
    }
    return QString();
}

} // namespace

class DeviceBusyTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    void initEach() override
    {
        devtest::clearCache();
        setModalWatchdog(240);
    }

    // The failures the harness would report, less the agreeing answer that a
    // row queues for a question that must not come.
    QStringList failuresBut(const QString &unusedAnswer)
    {
        QStringList failures = prompts().takeFailures();
        failures.removeAll(unusedAnswer);
        return failures;
    }

private slots:
    void busyDeviceFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("folderLocked");
        for (const char *action : { "open", "re-read", "rebuild" }) {
            QTest::addRow("%s, folder and database held", action) << QString::fromLatin1(action) << true;
            QTest::addRow("%s, database held", action) << QString::fromLatin1(action) << false;
        }
    }

    void busyDeviceFromTheMainWindow()
    {
        QFETCH(QString, action);
        QFETCH(bool, folderLocked);
        const QString uniq = QStringLiteral("BSY12345678901");
        const testkit::DeviceBuilder device(devtest::twoVolumeDevice("BSY12345678901", 6));
        const QString folder = devtest::writeBuiltDevice(
            device, true, [](R7KELDiskCacheItem &item) { item.ip = QStringLiteral("127.0.0.1"); });
        QVERIFY(!folder.isEmpty());
        const QString before = sideloadtest::everyFileDigest(folder);
        const QString filesBefore = inodes(folder);

        OtherWriter other;
        const QString held = other.hold(folder, folderLocked);
        QVERIFY2(held.isEmpty(), qPrintable(held));

        MainWindow window;
        window.setupViews();
        ShowCounter workers;
        window.m_waiter->installEventFilter(&workers);
        QTableWidget *devices = devtest::devices(window);
        const int row = devtest::rowOf(window, uniq);
        QVERIFY(row >= 0);
        devtest::choose(window, row);

        // The rebuild the user asks for himself is asked about; with only
        // the database held it is declined. Anywhere else a question may
        // only be an offer to rebuild a database that is not broken: the
        // user here takes it, as one who believes the message would.
        const bool ownQuestion = action == QLatin1String("rebuild") && !folderLocked;
        const QString plainQuestion
            = QStringLiteral("Czy wykonać regenerację bazy danych dla\nurządzenia o numerze unikatowym %1?\n\n"
                             "Operacja może być czasochłonna i nie może być przerwana.")
                  .arg(uniq);
        QString agreeing;
        if (ownQuestion) {
            prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"), plainQuestion);
        } else {
            prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
            agreeing = QStringLiteral("scripted answer not used: button %1 for a message box (title ~ \"Pytanie\", "
                                      "text ~ \"\")")
                           .arg(int(QMessageBox::Yes));
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        }

        if (action == QLatin1String("open")) {
            emit devices->itemActivated(devices->item(row, 3));
        } else if (action == QLatin1String("re-read")) {
            window.findChild<QAction *>(QStringLiteral("actionOdczytaj_ponownie"))->trigger();
        } else {
            window.onDevicesViewcustomContextMenuRequested(devices->visualItemRect(devices->item(row, 3)).center());
            QMenu *menu = openPopup();
            QVERIFY(menu);
            QAction *rebuild = nullptr;
            for (QAction *entry : menu->actions()) {
                if (entry->data().toInt() == 8)
                    rebuild = entry;
            }
            QVERIFY(rebuild);
            QCOMPARE(rebuild->text(), QStringLiteral("Regeneruj bazę danych dokumentów z archiwum"));
            menu->close();
            rebuild->trigger();
        }
        // Whatever a worker started here does runs to its end before the
        // files are compared; what it queued runs too.
        const int started = workers.shown;
        QVERIFY(devtest::waitForWorker(window));
        QCoreApplication::sendPostedEvents();
        QVERIFY(devtest::waitForWorker(window));
        if (!window.m_devicePath.isEmpty())
            QVERIFY(mwtest::waitForDocuments(window));
        const QList<R7ScriptedPrompts::Record> seen = prompts().records();
        const QString after = sideloadtest::everyFileDigest(folder);
        const QString filesAfter = inodes(folder);
        qInfo("%s: %d worker(s), bytes %s, files %s; prompts: %s", QTest::currentDataTag(), started,
            after == before ? "unchanged" : "changed", filesAfter == filesBefore ? "kept" : "replaced",
            qPrintable(devtest::promptTexts(seen)));

        QVERIFY2(brokenClaim(seen).isEmpty(), qPrintable(brokenClaim(seen)));
        QVERIFY2(!seen.isEmpty(), "nothing was shown");
        const R7ScriptedPrompts::Record shown = seen.first();
        QCOMPARE(shown.kind, R7ScriptedPrompts::Record::Message);
        if (folderLocked) {
            QCOMPARE(shown.title, QStringLiteral("Błąd"));
            QCOMPARE(shown.icon, QMessageBox::Warning);
            QCOMPARE(shown.text, kHeld);
        } else if (ownQuestion) {
            QCOMPARE(shown.title, QStringLiteral("Pytanie"));
            QCOMPARE(shown.text, plainQuestion);
        } else {
            QCOMPARE(shown.title, QStringLiteral("Błąd"));
            QCOMPARE(shown.icon, QMessageBox::Warning);
            QVERIFY2(shown.text.startsWith(kUnreadable) && shown.text.contains(QStringLiteral("database is locked"))
                    && shown.text.endsWith(kTryLater),
                qPrintable(shown.text));
        }
        QCOMPARE(devtest::promptTexts(seen), devtest::promptTexts({ shown }));
        QCOMPARE(workers.shown, 0);
        QCOMPARE(after, before);
        QCOMPARE(filesAfter, filesBefore);
        QCOMPARE(window.m_devicePath, QString());
        const QStringList failures = failuresBut(agreeing);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));

        if (folderLocked && action == QLatin1String("open")) {
            // What the user sees: the box as the prompt seam would show it;
            // the seam's guard rejects it at once and reports it.
            QMessageBox box(shown.icon, shown.title, shown.text, QMessageBox::Ok);
            box.show();
            QVERIFY(!saveArtefact(&box, QStringLiteral("held")).isEmpty());
            QCOMPARE(takeGuardReports().size(), 1);
        }

        // The other copy is done: the device opens, its documents listed.
        other.end();
        QCOMPARE(holderState(folder), QStringLiteral("folder free, database readable"));
        prompts().clear();
        devtest::choose(window, devtest::rowOf(window, uniq));
        emit devices->itemActivated(devices->item(devtest::rowOf(window, uniq), 3));
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(window.m_devicePath, folder);
        QVERIFY(mwtest::documentsModel(window)->rowCount() > 0);
        QCOMPARE(prompts().records().size(), 0);
        QCOMPARE(sideloadtest::everyFileDigest(folder), before);
    }

    // The readout dialog finds, after phase 1, a cached device that the
    // helper holds: a re-read of it, or a new device's readout that turns out
    // to be it. It tells what holds the folder and never starts phase 2.
    void busyDeviceInTheReadoutDialog_data()
    {
        QTest::addColumn<bool>("newDevice");
        QTest::addColumn<bool>("folderLocked");
        QTest::newRow("re-read, folder and database held") << false << true;
        QTest::newRow("re-read, database held") << false << false;
        QTest::newRow("new device found cached, folder and database held") << true << true;
        QTest::newRow("new device found cached, database held") << true << false;
    }

    void busyDeviceInTheReadoutDialog()
    {
        QFETCH(bool, newDevice);
        QFETCH(bool, folderLocked);
        readouttest::SimDevice sim;
        QVERIFY(sim.start(readouttest::Front::Udp));
        const QString uniq = sim.builder->uniq();
        const QStringList address = sim.sim->address(readouttest::Front::Udp).split(QLatin1Char(':'));
        const QString folder = devtest::writeBuiltDevice(*sim.builder, true, [&](R7KELDiskCacheItem &item) {
            item.ip = QStringLiteral("127.0.0.1");
            item.port = address.last().toInt();
            item.proto = 0;
            item.commType = 1;
            item.name = QStringLiteral("Zajęta");
        });
        QVERIFY(!folder.isEmpty());
        const QString before = sideloadtest::everyFileDigest(folder);
        const QString filesBefore = inodes(folder);

        OtherWriter other;
        const QString held = other.hold(folder, folderLocked);
        QVERIFY2(held.isEmpty(), qPrintable(held));

        R7KELDiskCacheItem item = devtest::cache()->getItemByUniq(uniq);
        if (newDevice) {
            item.uniq.clear();
            item.path.clear();
            item.volids.clear();
            item.name = QStringLiteral("Nowa kasa");
        }
        QStringList names { QStringLiteral("Zajęta") };
        R7KELReadoutDialog dialog;
        dialog.setUsedNames(&names);
        dialog.setItem(item);
        // The real readout, counted by phase.
        QList<int> phases;
        dialog.setWorkerFactory([&phases](const R7KELReadoutDialog::WorkerSetup &setup) -> R7KELReadoutWorker * {
            phases << setup.phase;
            return R7KELReadoutDialog::makeReadout(setup);
        });
        QString msg1, msg2;
        prompts().answerDialog([&](QDialog &d) {
            auto *cancel = d.findChild<QPushButton *>(QStringLiteral("m_cancel"));
            QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == QStringLiteral("Zamknij"), 240000);
            msg1 = d.findChild<QLabel *>(QStringLiteral("m_msg1"))->text();
            msg2 = d.findChild<QLabel *>(QStringLiteral("m_msg2"))->text();
            if (newDevice && folderLocked)
                saveArtefact(&d, QStringLiteral("held"));
            cancel->click();
        });
        dialog.runReadout();
        const QString after = sideloadtest::everyFileDigest(folder);
        QStringList started;
        for (int phase : qAsConst(phases))
            started << QString::number(phase);
        qInfo("%s: phases %s, files %s; shown: %s / %s; prompts: %s", QTest::currentDataTag(),
            qPrintable(started.join(QLatin1Char(','))), after == before ? "unchanged" : "changed", qPrintable(msg1),
            qPrintable(msg2.simplified()), qPrintable(devtest::promptTexts(prompts().records())));

        QCOMPARE(msg1, QStringLiteral("Wystąpił błąd odczytu danych."));
        QVERIFY2(!msg2.contains(QStringLiteral("nieprawidłowa")) && !msg2.contains(QStringLiteral("Zregeneruj")),
            qPrintable(msg2));
        if (folderLocked) {
            QCOMPARE(msg2, kHeld);
        } else {
            const QString head = newDevice
                ? QStringLiteral("Rozpoczęto odczyt nowego urządzenia, ale znaleziono urządzenie o numerze "
                                 "unikatowym %1, które znajduje się już w pamięci podręcznej programu. "
                                 "Niestety w trakcie kontroli bazy danych wykryto problem. ")
                : QStringLiteral("W trakcie próby odczytu urządzenia o numerze unikatowym %1 wykryto "
                                 "problem z bazą danych uniemożliwiający odczyt. ");
            const QString device = devtest::cache()->catalog().formatDeviceString(uniq, quint32(item.type));
            QVERIFY2(msg2.startsWith(head.arg(device) + kUnreadable)
                    && msg2.contains(QStringLiteral("database is locked")) && msg2.endsWith(kTryLater),
                qPrintable(msg2));
        }
        QCOMPARE(phases, QList<int> { 1 });
        QCOMPARE(prompts().records().size(), 1); // the dialog itself
        QCOMPARE(after, before);
        QCOMPARE(inodes(folder), filesBefore);
        other.end();
    }
};

R7_KELAPP_TEST_MAIN(DeviceBusyTest)
#include "tst_devicebusy.moc"
