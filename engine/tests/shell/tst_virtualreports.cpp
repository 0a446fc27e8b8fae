// The fiscal reports of a virtual device: the rebuild question, the rebuild
// on its worker and the report it is followed by (period or events), the
// rebuilt memory kept for the next report (also after a document was viewed),
// no thread left behind by a rebuild, the verification errors shown as text,
// and the refusals.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "MainReportsRig.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KELFiscalDumpHandler.h"
#include "R7KELReportParams.h"
#include "R7KELReportParamsDialog.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "WaiterDialog.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>

using namespace reportrig;

namespace {

const char kRebuildQuestion[] = "Brak danych fiskalnych w pamięci podręcznej";

QString writeVirtualDevice(const QByteArray &uniq)
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardVirtual();
    spec.uniq = uniq;
    return devtest::writeBuiltDevice(testkit::DeviceBuilder(spec), true);
}

} // namespace

class VirtualReportsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_out;
    QString m_device;
    QString m_other;

    void initCase() override
    {
        devtest::clearCache();
        m_device = writeVirtualDevice("VIR12345678901");
        m_other = writeVirtualDevice("VIR12345678902");
    }

    // The window with the first virtual device chosen and open.
    bool openFirst(MainWindow &window, bool setUp = true)
    {
        if (setUp)
            window.setupViews();
        const int row = devtest::rowOf(window, QStringLiteral("VIR12345678901"));
        if (row < 0)
            return false;
        devtest::choose(window, row);
        window.changeDevice();
        return mwtest::waitForDocuments(window) && devtest::waitForWorker(window) && window.m_devicePath == m_device;
    }

    // Opens the first document of the list in the viewer and closes it.
    void viewFirstDocument(MainWindow &window)
    {
        auto *documents = window.findChild<QTableView *>(QStringLiteral("m_documents"));
        QVERIFY(documents->model()->rowCount() > 0);
        bool viewed = false;
        prompts().answerDialog([&](QDialog &dialog) {
            viewed = true;
            dialog.findChild<QPushButton *>(QStringLiteral("m_closeButton"))->click();
        });
        window.on_m_documents_activated(documents->model()->index(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(viewed, 60000);
        QVERIFY(devtest::waitForWorker(window));
    }

    // Runs the action through the rebuild; the report's own dialog is then
    // handled by `dialog`.
    bool rebuildThrough(MainWindow &window, const char *action, std::function<void(QDialog &)> dialog)
    {
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QString::fromUtf8(kRebuildQuestion));
        prompts().answerDialog(std::move(dialog));
        const int dialogs = int(std::count_if(prompts().records().begin(), prompts().records().end(),
                                              [](const R7ScriptedPrompts::Record &r) {
                                                  return r.kind == R7ScriptedPrompts::Record::Dialog;
                                              }));
        window.findChild<QAction *>(QLatin1String(action))->trigger();
        return QTest::qWaitFor(
            [&] {
                return std::count_if(prompts().records().begin(), prompts().records().end(),
                                     [](const R7ScriptedPrompts::Record &r) {
                                         return r.kind == R7ScriptedPrompts::Record::Dialog;
                                     })
                    > dialogs;
            },
            240000);
    }

private slots:
    void slotsInvokedByName()
    {
        // The rebuild's completion and the device list call these by name.
        MainWindow window;
        QVERIFY(window.metaObject()->indexOfMethod("fiscalReportFMVirtual(int)") >= 0);
        QVERIFY(window.metaObject()->indexOfMethod("runFiscalMemoryReport(int)") >= 0);
        QVERIFY(window.metaObject()->indexOfMethod("onReportDone(QString)") >= 0);
    }

    void withoutRebuiltData()
    {
        MainWindow window;
        window.setupViews();
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        QVERIFY(QMetaObject::invokeMethod(&window, "fiscalReportFMVirtual", Qt::QueuedConnection, Q_ARG(int, 0)));
        QTRY_COMPARE(prompts().records().size(), 1);
        QCOMPARE(prompts().records().last().text,
                 QStringLiteral("Odczytane dane nie stanowią poprawnych danych fiskalnych"));
    }

    // The rebuild is followed by the report asked for; the next report of
    // the open device, even after a document was viewed, needs no rebuild;
    // the rebuild leaves no thread behind.
    void rebuildThenReport_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("kind");
        QTest::newRow("period") << "actionRaport_okresowy_wirtualne" << 0;
        QTest::newRow("events") << "actionRaport_zdarzen_wirtualne" << 1;
    }

    void rebuildThenReport()
    {
        QFETCH(QString, action);
        QFETCH(int, kind);
        MainWindow window;
        QVERIFY(openFirst(window));
        QVERIFY(window.findChild<QAction *>(action)->isEnabled());
        const int threads = runningThreads();
        const QString target = m_out.filePath(QStringLiteral("virtual-%1.txt").arg(kind));
        prompts().answerFile(target);
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Raport"), QStringLiteral("Raport gotowy."));
        int seenKind = -1;
        QVERIFY(rebuildThrough(window, qPrintable(action), [&](QDialog &dialog) {
            seenKind = qobject_cast<R7KELReportParamsDialog *>(&dialog) ? kind : -2;
            acceptWith(QStringLiteral("m_txtExport"))(dialog);
        }));
        QCOMPARE(seenKind, kind);
        QTRY_VERIFY_WITH_TIMEOUT(prompts().records().last().text == QStringLiteral("Raport gotowy."), 240000);
        QVERIFY(devtest::waitForWorker(window));
        QCOMPARE(window.lastReportParams.reportType, kind);
        // The journal's register, cashier and header go with a virtual device's report.
        const R7KELFiscalDumpHandler &handler = window.m_archiveTracker.handler();
        QVERIFY(handler.isValid());
        QCOMPARE(window.lastReportParams.registerId, handler.registerId());
        QCOMPARE(window.lastReportParams.cashier, handler.cashier());
        QCOMPARE(window.lastReportParams.headerText, handler.header());
        QFile report(target);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(report.readAll()).contains(QStringLiteral("VIR12345678901")));
        // Neither the rebuild's thread nor the report's stays.
        QTRY_COMPARE_WITH_TIMEOUT(runningThreads(), threads, 60000);

        // A document viewed: the archive opened for it keeps the rebuilt memory.
        viewFirstDocument(window);

        // No question this time: straight to the report's dialog.
        SeenDialog seen;
        prompts().answerDialog(cancelAndRecord(&seen));
        window.findChild<QAction *>(action)->trigger();
        QCOMPARE(seen.type, QStringLiteral("range"));
        QCOMPARE(seen.kind, kind);
    }

    // The memory rebuilt for another device never stands for the open
    // one's: with the open device's archive still held for the viewer, a
    // rebuild of another device, then the first opened again, asks again
    // (choosing a device closes the open one, and its rebuilt memory with
    // it). "No" starts nothing.
    void otherDevicesMemoryNotUsed()
    {
        MainWindow window;
        QVERIFY(openFirst(window));
        viewFirstDocument(window);
        devtest::choose(window, devtest::rowOf(window, QStringLiteral("VIR12345678902")));
        SeenDialog seen;
        QVERIFY(rebuildThrough(window, "actionRaport_okresowy_wirtualne", cancelAndRecord(&seen)));
        QCOMPARE(seen.type, QStringLiteral("range"));
        QVERIFY(devtest::waitForWorker(window));
        QVERIFY(openFirst(window, false));
        const int threads = runningThreads();
        prompts().answerMessage(QMessageBox::No, QStringLiteral("Pytanie"), QString::fromUtf8(kRebuildQuestion));
        window.findChild<QAction *>(QStringLiteral("actionRaport_okresowy_wirtualne"))->trigger();
        const R7ScriptedPrompts::Record question = prompts().records().last();
        QCOMPARE(question.kind, R7ScriptedPrompts::Record::Message);
        QCOMPARE(question.defaultButton, QMessageBox::No);
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!window.m_waiter->isVisible());
        QCOMPARE(runningThreads(), threads);
    }

    // The rebuilt memory's error lines name archive entries and device data:
    // they are shown as the characters they are, under the fixed red heading.
    void errorLinesShownAsText()
    {
        MainWindow window;
        QVERIFY(openFirst(window));
        SeenDialog first;
        QVERIFY(rebuildThrough(window, "actionRaport_okresowy_wirtualne", cancelAndRecord(&first)));
        QVERIFY(devtest::waitForWorker(window));
        const QString hostile = QStringLiteral("<img src=/etc/hostname> & <b>1/EJ0/DOC.BIN</b>");
        window.m_archiveTracker.handler().errors() << hostile;
        QString plain;
        QString html;
        prompts().answerDialog([&](QDialog &dialog) {
            auto *text = dialog.findChild<QTextEdit *>(QStringLiteral("m_errText"));
            plain = text->toPlainText();
            html = text->toHtml();
            saveArtefact(&dialog, QStringLiteral("errors"));
            dialog.accept();
        });
        SeenDialog seen;
        prompts().answerDialog(cancelAndRecord(&seen));
        QVERIFY(QMetaObject::invokeMethod(&window, "fiscalReportFMVirtual", Qt::QueuedConnection, Q_ARG(int, 1)));
        QTRY_COMPARE(seen.type, QStringLiteral("range"));
        QCOMPARE(seen.kind, 1);
        QVERIFY2(plain.startsWith(QStringLiteral("Wykryto błędy w danych. W przypadku wykonania raportu nie ma "
                                                 "gwarancji poprawności uzyskanego raportu.")),
                 qPrintable(plain));
        QVERIFY2(plain.contains(hostile), qPrintable(plain));
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(html.contains(QStringLiteral("color:#ff0000")));
    }
};

R7_KELAPP_TEST_MAIN(VirtualReportsTest)
#include "tst_virtualreports.moc"
