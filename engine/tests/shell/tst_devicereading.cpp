// Reading devices from the main window: a new device read from the loopback
// simulator and listed, the questions that read nothing when declined, the
// re-read's order (version check, item, address, question with its skip box,
// the open device closed before the readout touches its folder), and the
// hidden device-information query kept to its setting's address.
#include "DeviceActionsRig.h"
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KELDeviceProtoReadout.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "ReadoutRig.h"
#include "Files.h"
#include "WaiterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>

#include <atomic>

namespace {

// The cash-register library's calls as the device-information query makes
// them: records the parameters, refuses to open the device.
class RecordingCalls : public R7CashProtocolCalls
{
public:
    // Values land here in call order; deviceQueryStaysHidden reads them once the query has
    // returned.
    QStringList params;
    // The object itself serves as the handle: non-null, so the query can go on to set its
    // parameters, and with nothing to free when the handle is destroyed.
    void *POS_CreateDeviceHandle(uint32_t) override { return this; }
    uint32_t POS_DestroyDeviceHandle(void *) override { return 0; }
    void POS_SetDebugLevel(void *, uint32_t) override {}
    void POS_SetDebugFileName(void *, std::string) override {}
    // The parameter id is ignored and the value is read as a NUL-terminated UTF-8 string, so this
    // double fits only a caller that passes its parameters as strings.
    uint32_t POS_SetDeviceParam(void *, uint32_t, void *value) override
    {
        params << QString::fromUtf8(static_cast<const char *>(value));
        return 0;
    }
    uint32_t POS_GetError(void *) override { return 1; }
    std::string POS_GetErrorString(uint32_t, std::string) override { return "test"; }
    // A null handle plays a device that would not open. The parameters set before this call are
    // already recorded, and nothing is sent to a real device.
    void *POS_OpenDevice(void *) override { return nullptr; }
    uint32_t POS_CloseDevice(void *) override { return 0; }
};

// Gives null when the dialog has no label of that name; finishReadout dereferences the result
// directly, so the names must match the dialog's form.
QLabel *label(QDialog &d, const char *name)
{
    return d.findChild<QLabel *>(QLatin1String(name));
}

// Lets the readout dialog run to its end and closes it.
void finishReadout(QDialog &d)
{
    // Polls with the event loop running, so the readout goes on while this handler waits. Both
    // conditions must hold: a message in m_msg2 and the button relabelled as the closing one. A
    // click before that would hit the same button in its earlier role.
    QTRY_VERIFY_WITH_TIMEOUT(!label(d, "m_msg2")->text().isEmpty()
                                 && d.findChild<QPushButton *>(QStringLiteral("m_cancel"))->text() == QStringLiteral("Zamknij"),
                             240000);
    // The result text is compared while the dialog is still open; the click below ends the dialog
    // and lets the action that opened it return.
    QCOMPARE(label(d, "m_msg2")->text(), QStringLiteral("Odczyt danych zakończony poprawnie."));
    d.findChild<QPushButton *>(QStringLiteral("m_cancel"))->click();
}

} // namespace

// Drives the window through its own actions and slots. Answers to modal prompts are queued before
// the triggering call, in the order the prompts will appear, because that call comes back only
// after the dialogs are closed. The recorded prompts, the device list and the cache folder are
// then checked.
class DeviceReadingTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    void initEach() override
    {
        // Device rows and cache counts are compared exactly, for instance a single item in
        // declinedReadsNothing, so nothing may remain from an earlier test.
        devtest::clearCache();
        setModalWatchdog(240);
    }

    static QAction *action(MainWindow &w, const char *name) { return w.findChild<QAction *>(QLatin1String(name)); }

    // The communication dialog of a new device, answered for the simulator.
    void answerComm(const readouttest::SimDevice &device, const QString &name)
    {
        const QStringList parts = device.sim->address(readouttest::Front::Udp).split(QLatin1Char(':'));
        const int port = parts.last().toInt();
        // The name and port are captured by value because the answer runs later, when the dialog
        // opens, after this function has returned.
        prompts().answerDialog([name, port](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("m_name"))->setText(name);
            d.findChild<QLineEdit *>(QStringLiteral("m_ip"))->setText(QStringLiteral("127.0.0.1"));
            d.findChild<QSpinBox *>(QStringLiteral("m_port"))->setValue(port);
            // Entry 0 goes with the Udp front whose port was taken above; rereadOfTheOpenDevice
            // likewise stores proto 0 for that front.
            d.findChild<QComboBox *>(QStringLiteral("m_protocol"))->setCurrentIndex(0);
            d.findChild<QPushButton *>(QStringLiteral("m_accept"))->click();
        });
    }

private slots:
    void newDeviceFromTheSimulator()
    {
        readouttest::SimDevice device;
        QVERIFY(device.start(readouttest::Front::Udp));
        MainWindow window;
        window.setupViews();
        // Three answers are queued in the order met: the communication settings, the question
        // whether to start, and the readout dialog. The trigger below then runs the whole readout
        // before it returns.
        answerComm(device, QStringLiteral("Kasa z symulatora"));
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("Czy rozpocząć odczyt urządzenia?"));
        prompts().answerDialog(finishReadout);
        action(window, "actionOdczytaj_nowe_urz_dzenie")->trigger();
        // Record 0 is the settings dialog and record 1 the question. With No as the default,
        // pressing Enter by habit starts no readout.
        QCOMPARE(prompts().records().at(1).defaultButton, QMessageBox::No);
        QCOMPARE(devtest::column(window, 0), QStringList {device.builder->uniq()});
        QCOMPARE(devtest::column(window, 3), QStringList {QStringLiteral("Kasa z symulatora")});
        const QString folder = devtest::cache()->getPathByUniq(device.builder->uniq());
        // checkFolder reports problems as text, so an empty string means the folder matches the
        // simulated device.
        QCOMPARE(readouttest::checkFolder(folder, device, true), QString());
        // The journal entries of the read archive pass the independent checker.
        QTemporaryDir unpacked;
        // The folder's "cache" file is a zip archive, so the command-line unzip can unpack it
        // without the program's own archive code.
        QVERIFY(testkit::runProcess(QStringLiteral("unzip"), {QStringLiteral("-q"), folder + QStringLiteral("/cache"),
                                                              QStringLiteral("-d"), unpacked.path()})
                    .exitCode
                == 0);
        const testkit::ProcessResult check = testkit::runProcess(
            QStringLiteral("python3"), {testkit::sourceDir() + QStringLiteral("/testkit/tools/check_device.py"), unpacked.path()});
        // The leading space in " 0 failed" matters: without it a summary of "10 failed" would also
        // match. The end of the checker's output is shown on failure.
        QVERIFY2(check.exitCode == 0 && QString::fromUtf8(check.out).contains(QStringLiteral(" 0 failed")),
                 check.out.right(400).constData());
        saveArtefact(&window, QStringLiteral("read"));
    }

    void declinedReadsNothing_data()
    {
        QTest::addColumn<bool>("acceptComm");
        QTest::newRow("settings cancelled") << false;
        QTest::newRow("question answered No") << true;
    }

    void declinedReadsNothing()
    {
        QFETCH(bool, acceptComm);
        // The listed device takes the name "Istniejąca"; the dialog below tries it with a small
        // first letter, so the check for a name in use has to ignore case.
        devtest::writeListedDevice([] {
            R7KELDiskCacheItem i;
            i.uniq = QStringLiteral("OLD0000001");
            i.name = QStringLiteral("Istniejąca");
            return i;
        }());
        MainWindow window;
        window.setupViews();
        prompts().answerDialog([&](QDialog &d) {
            // New-device mode refuses a name in use.
            d.findChild<QLineEdit *>(QStringLiteral("m_name"))->setText(QStringLiteral("istniejąca"));
            d.findChild<QLineEdit *>(QStringLiteral("m_ip"))->setText(QStringLiteral("127.0.0.1"));
            // The address is already filled in here, so the clash of names is what keeps the
            // button disabled. The name is then changed to a free one, which lets the accepting
            // row go on.
            QVERIFY(!d.findChild<QPushButton *>(QStringLiteral("m_accept"))->isEnabled());
            d.findChild<QLineEdit *>(QStringLiteral("m_name"))->setText(QStringLiteral("Nowa"));
            if (acceptComm)
                d.findChild<QPushButton *>(QStringLiteral("m_accept"))->click();
            else
                d.reject();
        });
        if (acceptComm)
            prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"), QStringLiteral("Czy rozpocząć odczyt urządzenia?"));
        action(window, "actionOdczytaj_nowe_urz_dzenie")->trigger();
        // Cancelled settings must not lead to the question, hence one prompt; accepted settings
        // answered with No give two. In both cases the list and the cache keep just the old
        // device.
        QCOMPARE(prompts().records().size(), acceptComm ? 2 : 1);
        QCOMPARE(devtest::column(window, 0), QStringList {"OLD0000001"});
        QCOMPARE(devtest::cache()->query().size(), 1);
    }

    // The re-read question, and what comes before it.
    void rereadQuestion_data()
    {
        // The two flags describe the m_noFm box as the question opens. The "noip" row never
        // reaches the question, so its flags go unused.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("fiscal memory") << "fm" << false << true;
        QTest::newRow("no fiscal memory") << "nofm" << true << true;
        QTest::newRow("virtual") << "virtual" << true << false;
        QTest::newRow("serial line, no address") << "serial" << false << true;
        QTest::newRow("IP without address") << "noip" << false << false;
    }

    void rereadQuestion()
    {
        QFETCH(QString, kind);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        testkit::DeviceSpec s = kind == QLatin1String("virtual") ? testkit::DeviceBuilder::standardVirtual()
                                                                  : readouttest::smallDevice(4);
        // The number carries markup characters on purpose: put unescaped into the rich-text label,
        // it would turn partly bold instead of showing its tags.
        s.uniq = QByteArrayLiteral("ABC <b>1</b>&9");
        const testkit::DeviceBuilder device(s);
        const QString folder = devtest::writeBuiltDevice(device, true, [&](R7KELDiskCacheItem &item) {
            item.ip = QStringLiteral("127.0.0.1");
            // The virtual device keeps fm set to true, yet its box is expected checked and
            // disabled. Being virtual decides there, not this flag.
            item.fm = kind != QLatin1String("nofm");
            // With commType 0 the address is left empty and the question must still come; a
            // missing address stops only a device reached over IP.
            if (kind == QLatin1String("serial")) {
                item.commType = 0;
                item.ip.clear();
            }
            // Two spaces rather than an empty string: an address of blanks has to count as
            // missing.
            if (kind == QLatin1String("noip"))
                item.ip = QStringLiteral("  ");
        });
        QVERIFY(!folder.isEmpty());
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        // The error takes the place of the question, so the row ends here and no answer for the
        // question dialog is queued.
        if (kind == QLatin1String("noip")) {
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), QStringLiteral("Nie ustawiono adresu IP urządzenia."));
            window.rereadDevice();
            return;
        }
        QString question;
        prompts().answerDialog([&](QDialog &d) {
            auto *box = d.findChild<QCheckBox *>(QStringLiteral("m_noFm"));
            QCOMPARE(box->isChecked(), checked);
            QCOMPARE(box->isEnabled(), enabled);
            question = d.findChild<QLabel *>(QStringLiteral("m_label"))->text();
            d.findChild<QPushButton *>(QStringLiteral("m_cancel"))->click();
        });
        window.rereadDevice();
        // The number is shown as text inside the rich question.
        QCOMPARE(question, QStringLiteral("Czy dokonać ponownego odczytu urządzenia o numerze unikatowym<br /><strong>"
                                          "ABC &lt;b&gt;1&lt;/b&gt;&amp;9</strong>?"));
        QCOMPARE(prompts().records().size(), 1);
    }

    // A database of another version: the rebuild first (no "Wykonano"),
    // then the re-read question without a further click; declined, nothing.
    void rereadOfAnotherVersion_data()
    {
        QTest::addColumn<bool>("regenerate");
        QTest::newRow("declined") << false;
        QTest::newRow("regenerated") << true;
    }

    void rereadOfAnotherVersion()
    {
        QFETCH(bool, regenerate);
        testkit::DeviceSpec s = readouttest::smallDevice(4);
        const testkit::DeviceBuilder device(s);
        const QString folder = devtest::writeBuiltDevice(device, true, [](R7KELDiskCacheItem &item) {
            item.ip = QStringLiteral("127.0.0.1");
        });
        // The stored version is altered before the window exists, so the window meets the database
        // as one of another version from the start.
        testkit::runProcess(QStringLiteral("sqlite3"), {folder + QStringLiteral("/documents.db"),
                                                        QStringLiteral("UPDATE kel SET value='8' WHERE param='dbversion';")});
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        prompts().answerMessage(regenerate ? QMessageBox::Yes : QMessageBox::No, QStringLiteral("Pytanie"),
                                QStringLiteral("Czy wykonać?"));
        bool asked = false;
        // The re-read question is scripted only when the rebuild is accepted. Its answer notes
        // that it was asked and cancels, so no readout follows.
        if (regenerate) {
            prompts().answerDialog([&asked](QDialog &d) {
                asked = true;
                d.findChild<QPushButton *>(QStringLiteral("m_cancel"))->click();
            });
        }
        action(window, "actionOdczytaj_ponownie")->trigger();
        // Declining leaves the single question as the only prompt, and the waiting dialog must not
        // be showing, since no rebuild was started.
        if (!regenerate) {
            QCOMPARE(prompts().records().size(), 1);
            QVERIFY(!window.m_waiter->isVisible());
            return;
        }
        // The rebuild runs in a worker and the question follows its end, so the test waits for the
        // worker first and then polls until the question has been answered.
        QVERIFY(devtest::waitForWorker(window));
        QTRY_VERIFY(asked);
        QCOMPARE(prompts().records().size(), 2);
        QCOMPARE(prompts().records().last().dialogClass, QStringLiteral("R7KELReloadQuestionDialog"));
    }

    // Re-reading the open device: it is closed before the readout reaches
    // the device, the readout runs, and the lists stay empty afterwards.
    void rereadOfTheOpenDevice()
    {
        readouttest::SimDevice sim;
        QVERIFY(sim.start(readouttest::Front::Udp));
        const QStringList parts = sim.sim->address(readouttest::Front::Udp).split(QLatin1Char(':'));
        // The item is given the simulator's port on the loopback address, so the re-read goes
        // there without asking for communication settings.
        const QString folder = devtest::writeBuiltDevice(*sim.builder, true, [&](R7KELDiskCacheItem &item) {
            item.ip = QStringLiteral("127.0.0.1");
            item.port = parts.last().toInt();
            item.proto = 0;
            item.commType = 1;
            item.name = QStringLiteral("Otwarta");
        });
        QVERIFY(!folder.isEmpty());
        const QString database = folder + QStringLiteral("/documents.db");
        // Both values are atomic because the hook may run on another thread than the test.
        // heldAtFirst starts as true, so the check below cannot pass unless a request really
        // sampled the file.
        std::atomic<int> requests {0};
        std::atomic<bool> heldAtFirst {true};
        sim.sim->setRequestHook([&](const testkit::SimRequest &) {
            // fetch_add returns the count before the increment, so 0 marks the first request and
            // only that one samples whether the database is still held open.
            if (requests.fetch_add(1) == 0)
                heldAtFirst.store(devtest::holdsFile(database));
        });
        MainWindow window;
        window.setupViews();
        devtest::choose(window, 0);
        window.changeDevice();
        QVERIFY(mwtest::waitForDocuments(window));
        // Shows that the open device does hold its database; without this, finding it released at
        // the first request would prove nothing.
        QVERIFY(devtest::holdsFile(database));
        prompts().answerDialog([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("m_execute"))->click(); });
        prompts().answerDialog(finishReadout);
        // The menu is requested at the centre of the first row's name cell, in the viewport
        // coordinates that visualItemRect gives.
        window.onDevicesViewcustomContextMenuRequested(
            devtest::devices(window)->visualItemRect(devtest::devices(window)->item(0, 3)).center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        for (QAction *entry : menu->actions()) {
            // The entry is found by its data value 3, not by its text. The menu is closed before
            // the trigger so that no popup is open when the scripted dialogs appear.
            if (entry->data().toInt() == 3) {
                menu->close();
                entry->trigger();
                break;
            }
        }
        // At least one request must have arrived, or the readout never reached the simulator and
        // the hook sampled nothing.
        QVERIFY(requests.load() > 0);
        QVERIFY(!heldAtFirst.load());
        // An empty path means that no device is open. The re-read device stays in the list but is
        // not opened again by itself.
        QVERIFY(window.m_devicePath.isEmpty());
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 0);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("m_uniq"))->text(), QStringLiteral("Nie załadowano"));
        QCOMPARE(devtest::column(window, 0), QStringList {sim.builder->uniq()});
    }

    // The hidden diagnostic query: never reachable from a visible menu or
    // tool bar, and sent only to the setting's address.
    void deviceQueryStaysHidden()
    {
        MainWindow window;
        window.setupViews();
        QAction *query = action(window, "actionOdczytaj_dane_o_urz_dzeniu");
        QVERIFY(!query->isVisible());
        // The action may sit in a menu as long as it is invisible there; the tool bars are held to
        // the same rule.
        for (const QMenu *menu : window.findChildren<QMenu *>()) {
            for (const QAction *entry : menu->actions())
                QVERIFY2(entry != query || !entry->isVisible(), qPrintable(menu->objectName()));
        }
        for (const QToolBar *bar : window.findChildren<QToolBar *>())
            QVERIFY(!bar->actions().contains(query) || !query->isVisible());
        // Catches a second, visible action with the same text, which would offer the query by
        // another way.
        for (QAction *entry : window.findChildren<QAction *>()) {
            if (entry != query && entry->isVisible())
                QVERIFY(entry->text() != query->text());
        }

        RecordingCalls calls;
        devtest::app()->settings().setDeviceQueryAddress(QStringLiteral("127.0.0.1"));
        window.setDeviceQueryCalls(&calls);
        // The slot is called by name because the action is hidden. The window lives on this
        // thread, so the call runs at once and the parameters are complete when it returns.
        QVERIFY(QMetaObject::invokeMethod(&window, "on_actionOdczytaj_dane_o_urz_dzeniu_triggered"));
        QVERIFY2(calls.params.contains(QStringLiteral("127.0.0.1")), qPrintable(calls.params.join(',')));
        // Finding the setting's address is not enough: this also rules out a local network address
        // being passed along with it.
        for (const QString &param : calls.params)
            QVERIFY(!param.startsWith(QLatin1String("192.168.")));
    }
};

R7_KELAPP_TEST_MAIN(DeviceReadingTest)
#include "tst_devicereading.moc"
