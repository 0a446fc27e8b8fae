// Aborting a report job: an abort raised while a page paints, or sent from
// the GUI thread while the worker pages, ends the job after that page with the
// abort text, and the partial file is closed and removed.
#include "TestReport.h"

#include "ReportFonts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString abortText = QStringLiteral("Generowanie dokumentu przerwane przez użytkownika.");

} // namespace

class ReportAbortTest : public ReportTestCase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        R7_REQUIRE_REPORT_FONTS();
    }

    // The abort raised while page 1 paints ends the job after that page.
    void abortDuringFirstPage()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("aborted"));
        options.pages = 5;
        options.abortOnPage = 1;
        ReportRun run(new TestReport(options));
        QVERIFY(run.runToEnd());
        QCOMPARE(run.readyTexts, QStringList{abortText});
        QCOMPARE(run.progressTexts.size(), 1);
        QVERIFY(!QFile::exists(options.fileName));
    }

    // The main window's abort arrives from the GUI thread through a direct
    // connection while the worker pages: the flag is shared between threads.
    void abortFromAnotherThread()
    {
        QSemaphore gate;
        QSemaphore entered;
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("aborted-from-gui"));
        options.pages = 50;
        options.paint = qEnvironmentVariableIsEmpty("R7_TSAN_NO_PAINT");
        options.gateBeforePage2 = &gate;
        options.page2Entered = &entered;
        auto *report = new TestReport(options);
        ReportRun run(report);
        QObject::connect(report, &AsyncReportsBase::progress, &run, [&] {
            if (run.progressTexts.size() == 1) {
                // Only once page 2 paints: an abort seen before it starts
                // would end the job without its progress.
                QVERIFY(entered.tryAcquire(1, 120000));
                report->abortReport();
                gate.release();
            }
        }, Qt::QueuedConnection);
        QVERIFY(run.runToEnd());
        QCOMPARE(run.readyTexts, QStringList{abortText});
        QCOMPARE(run.progressTexts.size(), 2);
        QVERIFY(!QFile::exists(options.fileName));
    }

};

QTEST_MAIN(ReportAbortTest)
#include "tst_reportabort.moc"
