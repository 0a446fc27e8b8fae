// A device that another copy of the program is writing, met from this one by
// the actions that read its archive: verifying its signatures, exporting it,
// a report of it (its fiscal memory's device numbers, a printout of its
// documents) and opening one of its documents. A helper process stands for
// the other copy in the middle of a re-read: it holds the folder's lock, and
// its append has written over the archive's old directory (append_holder).
//
// Each action tells the user that another copy is writing the device now,
// whether the helper took the folder before the action began or while its
// first question was open; where the helper was cut off meanwhile, that
// another copy wrote the device during the action. None calls a file
// unreadable or damaged. Once
// the helper has finished, or has been killed (the list refreshed, as the
// next start would), each action works: the archive open here before the
// write is read again, not the directory it had.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "Files.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "Process.h"
#include "R7CacheArchive.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "SideloadTestRig.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QItemSelectionModel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

namespace {

const QString kHeld = QStringLiteral("Inna kopia programu zapisuje teraz dane tego urządzenia. Spróbuj ponownie, gdy "
                                     "skończy.");
const QString kWrittenMeanwhile = QStringLiteral("Inna kopia programu zapisała dane tego urządzenia w trakcie tej "
                                                 "operacji. Spróbuj ponownie.");

// The other copy of the program, held in the middle of its append until it
// is told to finish or is killed; killed at the latest when it goes.
class AppendHolder
{
public:
    ~AppendHolder() { kill(); }

    // Empty once the helper holds the folder; else what went wrong.
    QString hold(const QString &folder)
    {
        m_process.start(testkit::buildProgram(QStringLiteral("append_holder")), { folder });
        if (!m_process.waitForStarted(60000))
            return QStringLiteral("append_holder did not start");
        return readLine() == QLatin1String("held") ? QString() : QStringLiteral("the helper said: ") + m_said;
    }

    // Empty once it has finished its write whole.
    QString finish()
    {
        m_process.write("finish\n");
        const QString line = readLine();
        m_process.waitForFinished(120000);
        return line == QLatin1String("done") && m_process.exitCode() == 0
            ? QString()
            : QStringLiteral("the helper said: ") + m_said;
    }

    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(60000);
    }

private:
    QString readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(120000))
                break;
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        m_said += line + QLatin1Char(' ') + QString::fromUtf8(m_process.readAllStandardError());
        return line;
    }

    QProcess m_process;
    QString m_said;
};

// A prompt that calls a file of the device unreadable, damaged or failed.
QString damageClaim(const QList<R7ScriptedPrompts::Record> &records)
{
    for (const R7ScriptedPrompts::Record &r : records) {
        for (const char *word : { "Nie można otworzyć", "Nie można odczytać", "nie powiodła", "uszkodz", "Błąd w",
                 "Błąd wykonania", "błędy" }) {
            if (r.text.contains(QString::fromUtf8(word)) || r.title.contains(QString::fromUtf8(word)))
                return r.text;
        }
    }
    return QString();
}

} // namespace

class DeviceMidAppendTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_out;

    void initEach() override
    {
        devtest::clearCache();
        devtest::app()->settings().setExportFolder(QString());
        setModalWatchdog(240);
    }

    // The first document of the list chosen, as a click would.
    static QModelIndex chooseDocument(MainWindow &window)
    {
        auto *documents = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        const QModelIndex first = documents->model()->index(0, 0);
        documents->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        documents->setCurrentIndex(first);
        return first;
    }

    // Starts the action as the user would; `answer` scripts the prompts of
    // a run that gets through.
    void run(MainWindow &window, const QString &action, bool answer, const QString &file)
    {
        if (action == QLatin1String("verify")) {
            if (answer) {
                prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
                prompts().answerMessage(
                    QMessageBox::Ok, QStringLiteral("Sukces"), QStringLiteral("Dane zweryfikowane poprawnie."));
            }
            window.findChild<QAction *>(QStringLiteral("actionWeryfikuj_podpisy_plik_w"))->trigger();
        } else if (action == QLatin1String("export")) {
            if (answer)
                prompts().answerFile(file);
            window.findChild<QAction *>(QStringLiteral("actionEksportuj_dane_urz_dzenia_jako_archiwum"))->trigger();
        } else if (action == QLatin1String("device numbers")) {
            if (answer)
                prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Numery urządzenia"));
            window.findChild<QAction *>(QStringLiteral("actionOdczytaj_numer_fabryczny"))->trigger();
        } else if (action == QLatin1String("printout")) {
            chooseDocument(window);
            if (answer) {
                prompts().answerDialog([](QDialog &d) {
                    d.findChild<QAbstractButton *>(QStringLiteral("m_formatTXT"))->click();
                    d.findChild<QAbstractButton *>(QStringLiteral("m_execute"))->click();
                });
                prompts().answerFile(file);
                prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
            }
            QMetaObject::invokeMethod(&window, "on_actionWydruk_dokument_w_z_pami_ci_chronionej_triggered");
        } else {
            const QModelIndex document = chooseDocument(window);
            if (answer)
                prompts().answerDialog([](QDialog &d) { d.reject(); });
            QMetaObject::invokeMethod(&window, "on_m_documents_activated", Q_ARG(QModelIndex, document));
        }
        QVERIFY(devtest::waitForWorker(window));
        QCoreApplication::sendPostedEvents();
        QVERIFY(devtest::waitForWorker(window));
    }

    // The prompt the run ended with shows that it got through.
    static bool gotThrough(const QString &action, const QList<R7ScriptedPrompts::Record> &seen, const QString &file)
    {
        if (action == QLatin1String("export"))
            return QFileInfo::exists(file) && seen.size() == 1;
        if (seen.isEmpty())
            return false;
        const R7ScriptedPrompts::Record &last = seen.last();
        if (action == QLatin1String("verify"))
            return last.text == QLatin1String("Dane zweryfikowane poprawnie.");
        if (action == QLatin1String("device numbers"))
            return last.title == QStringLiteral("Numery urządzenia");
        if (action == QLatin1String("printout"))
            return last.text == QLatin1String("Raport gotowy.");
        return last.kind == R7ScriptedPrompts::Record::Dialog
            && last.dialogClass == QLatin1String("DocumentViewDialog");
    }

private slots:
    void actionsOnADeviceAnotherCopyAppendsTo_data()
    {
        QTest::addColumn<QString>("action");
        // "before": the helper holds the folder as the action begins;
        // "during": it takes the folder at the action's first prompt;
        // "cut off": it takes it there and is killed at once.
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("killed"); // the helper is killed, not let finish
        for (const char *action : { "verify", "export", "device numbers", "printout", "document" })
            QTest::addRow("%s, the folder held before", action) << QString::fromLatin1(action) << "before" << false;
        for (const char *action : { "verify", "export", "printout" })
            QTest::addRow("%s, the folder taken at its first prompt", action)
                << QString::fromLatin1(action) << "during" << false;
        QTest::newRow("verify, the helper killed") << QStringLiteral("verify") << "before" << true;
        QTest::newRow("document, the helper killed") << QStringLiteral("document") << "before" << true;
        QTest::newRow("export, the helper cut off at its first prompt")
            << QStringLiteral("export") << "cut off" << true;
    }

    void actionsOnADeviceAnotherCopyAppendsTo()
    {
        QFETCH(QString, action);
        QFETCH(QString, when);
        QFETCH(bool, killed);
        const bool during = when != QLatin1String("before");
        const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        const QString folder = devtest::writeBuiltDevice(device, true);
        QVERIFY(!folder.isEmpty());
        const QString uniq = device.uniq();

        MainWindow window;
        window.setupViews();
        devtest::choose(window, devtest::rowOf(window, uniq));
        window.changeDevice();
        QVERIFY(mwtest::waitForDocuments(window));
        if (action == QLatin1String("document")) {
            // Opened once before: the window keeps the archive open.
            run(window, action, true, QString());
            QVERIFY(gotThrough(action, prompts().records(), QString()));
            QVERIFY(window.m_archiveTracker.hasZip());
            prompts().clear();
        }

        AppendHolder other;
        const QString target = m_out.filePath(QStringLiteral("%1.%2").arg(
            QString::fromLatin1(QTest::currentDataTag()), action == QLatin1String("printout") ? "txt" : "zip"));
        const QString told = when == QLatin1String("cut off") ? kWrittenMeanwhile : kHeld;
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), told);
        if (during) {
            prompts().beforeNextPrompt([&] {
                const QString held = other.hold(folder);
                QVERIFY2(held.isEmpty(), qPrintable(held));
                if (when == QLatin1String("cut off"))
                    other.kill();
            });
            run(window, action, true, target);
            prompts().takeFailures(); // the run's later answers go unused
        } else {
            const QString held = other.hold(folder);
            QVERIFY2(held.isEmpty(), qPrintable(held));
            run(window, action, false, target);
        }
        const QList<R7ScriptedPrompts::Record> seen = prompts().records();
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(devtest::promptTexts(seen)));
        QVERIFY2(damageClaim(seen).isEmpty(), qPrintable(damageClaim(seen)));
        QVERIFY2(!seen.isEmpty() && seen.last().text == told && seen.last().title == QStringLiteral("Błąd")
                && seen.last().scripted,
            qPrintable(devtest::promptTexts(seen)));
        // Nothing the action began was shown or written besides its own prompts.
        QCOMPARE(seen.size(), !during ? 1 : action == QLatin1String("printout") ? 3 : 2);
        QVERIFY(!QFileInfo::exists(target));
        prompts().clear();

        // The other copy is done: each action works. A write cut off under
        // the action was settled by the list's rescan that came with its end.
        if (when == QLatin1String("cut off")) {
            QCOMPARE(window.m_devicePath, folder);
        } else if (killed) {
            other.kill();
            window.fillDevicesTable(true);
            devtest::choose(window, devtest::rowOf(window, uniq));
            window.changeDevice();
            QVERIFY(mwtest::waitForDocuments(window));
        } else {
            const QString finished = other.finish();
            QVERIFY2(finished.isEmpty(), qPrintable(finished));
        }
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/cache")));
        QCOMPARE(writertestLeftovers(folder), QStringList());
        run(window, action, true, target);
        const QList<R7ScriptedPrompts::Record> after = prompts().records();
        qInfo("%s, afterwards: %s", QTest::currentDataTag(), qPrintable(devtest::promptTexts(after)));
        QVERIFY2(gotThrough(action, after, target), qPrintable(devtest::promptTexts(after)));
        const QStringList failures = prompts().takeFailures();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        if (action == QLatin1String("document")) {
            // Read from the archive as it is now, not from the directory it had.
            QVERIFY(window.m_archiveTracker.hasZip());
            QCOMPARE(window.m_archiveTracker.zip()->contains(QStringLiteral("held-by-test")), !killed);
        }
    }

private:
    // What the device folder holds besides its three files.
    static QStringList writertestLeftovers(const QString &folder)
    {
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const char *name : { "cache", "device.json", "documents.db" })
            files.removeAll(QLatin1String(name));
        return files;
    }
};

R7_KELAPP_TEST_MAIN(DeviceMidAppendTest)
#include "tst_devicemidappend.moc"
