// The page loop of a report job on its worker thread: one page per turn,
// progress texts, failures reported through exactly one ready, and a PDF that
// could not be written never announced as done.
#include "TestReport.h"

#include "PdfTools.h"
#include "ReportFonts.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Lowers the process's file-size limit while it lives, with SIGXFSZ ignored so
// a write beyond it fails with EFBIG instead of killing the test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The limit belongs to the whole process, so it also binds the worker thread that writes
        // the PDF. The old values are kept for the destructor.
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
        // process could not raise it again afterwards.
        limit.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class AsyncReportsBaseTest : public ReportTestCase
{
    Q_OBJECT

private slots:
    // QtTest runs this before the tests and skips them all if it fails, so a missing font is
    // reported once instead of as many wrong measurements.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        R7_REQUIRE_REPORT_FONTS();
    }

    void monthNamesAndClassName()
    {
        // The using declarations make the inherited constructor and monthNames() usable from the
        // test.
        struct Probe : TestReport
        {
            using TestReport::TestReport;
            using AsyncReportsBase::monthNames;
        } probe{TestReportOptions{}};
        // Entry 0 is an empty filler, so a month's number is its index: 9 gives "września". The
        // names are in the genitive, as a Polish date needs them.
        QCOMPARE(probe.monthNames().size(), 13);
        QVERIFY(probe.monthNames().at(0).isEmpty());
        QCOMPARE(probe.monthNames().at(1), QStringLiteral("stycznia"));
        QCOMPARE(probe.monthNames().at(9), QStringLiteral("września"));
        QCOMPARE(probe.monthNames().at(12), QStringLiteral("grudnia"));
        QCOMPARE(AsyncReportsBase::staticMetaObject.className(), "AsyncReportsBase");
    }

    // generate runs on the job's thread, never on the caller's.
    void doProcessRunsOnTheWorker()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("thread"));
        auto *report = new TestReport(options);
        // The spy is attached before the job moves to its thread. It is read only after runToEnd()
        // has waited for that thread to end, so nothing is still adding to it.
        QSignalSpy generated(report, &TestReport::generated);
        ReportRun run(report);
        QVERIFY(run.runToEnd());
        QCOMPARE(generated.count(), 1);
        // The signal carries the address of the thread object as a number, so this compares
        // identity with the run's own thread.
        QCOMPARE(generated.at(0).at(0).value<qulonglong>(), qulonglong(quintptr(&run.thread)));
        QVERIFY(generated.at(0).at(0).value<qulonglong>() != qulonglong(quintptr(QThread::currentThread())));
    }

    void onePageReport()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("one"));
        ReportRun run(new TestReport(options));
        QVERIFY(run.runToEnd());
        // An empty text means success. Comparing the whole list also proves that ready came
        // exactly once.
        QCOMPARE(run.readyTexts, QStringList{QString()});
        QVERIFY(run.progressTexts.isEmpty());
        testkit::PdfTools pdf;
        QCOMPARE(pdf.pdfInfo(options.fileName).value(QStringLiteral("Pages")), QStringLiteral("1"));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    }

    void progressTexts_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<double>("perc");
        QTest::addColumn<bool>("keepPageNumber");
        QTest::addColumn<QStringList>("progress");
        // The text names the page number after the current one, and its percentage lies a tenth
        // below the completion set: 30.1 gives 30.0, while 0.05 gives 0.0 and not a negative
        // value.
        QTest::newRow("completion 0.05 on page 1") << 2 << 0.05 << true << QStringList{"Tworzenie strony: 2 (0.0 %)"};
        QTest::newRow("completion 30.1, never a comma")
            << 2 << 30.1 << true << QStringList{"Tworzenie strony: 2 (30.0 %)"};
        // Four pages give three texts, since none follows the last page. After page 1 the number
        // has already grown to 2, so the first text says 3; its completion of 25 shows as 24.9.
        QTest::newRow("page numbers grow")
            << 4 << -1.0 << false
            << QStringList{"Tworzenie strony: 3 (24.9 %)", "Tworzenie strony: 4 (49.9 %)",
                           "Tworzenie strony: 5 (74.9 %)"};
    }
    void progressTexts()
    {
        QFETCH(int, pages);
        QFETCH(double, perc);
        QFETCH(bool, keepPageNumber);
        QFETCH(QStringList, progress);
        // The decimal point must not follow the locale.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("progress"));
        options.pages = pages;
        options.percAfterPage = perc;
        options.keepPageNumber = keepPageNumber;
        ReportRun run(new TestReport(options));
        QVERIFY(run.runToEnd());
        // Set back ahead of the comparisons: a failing QCOMPARE returns from the function at once
        // and would leave the Polish locale to the tests after it.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(run.progressTexts, progress);
        QCOMPARE(run.readyTexts, QStringList{QString()});
        testkit::PdfTools pdf;
        QCOMPARE(pdf.pdfInfo(options.fileName).value(QStringLiteral("Pages")), QString::number(pages));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    }

    void turnWithoutRenderer()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("none"));
        // generate() then only queues a page turn, which has to report the absent renderer itself
        // instead of leaving the caller waiting.
        options.createRenderer = false;
        ReportRun run(new TestReport(options));
        QVERIFY(run.runToEnd());
        QCOMPARE(run.readyTexts, QStringList{QStringLiteral("Błąd renderowania PDF. Brak danych?")});
        QVERIFY(!QFile::exists(options.fileName));
    }

    void unwritablePath()
    {
        TestReportOptions options;
        // The parent folders are not created, so the PDF cannot be opened at this path.
        options.fileName = m_dir.filePath(QStringLiteral("missing/folder/report.pdf"));
        ReportRun run(new TestReport(options));
        QVERIFY(run.runToEnd());
        QCOMPARE(run.readyTexts, QStringList{QStringLiteral("Nie można zapisać pliku PDF: ") + options.fileName});
        QVERIFY(!QFile::exists(options.fileName));
    }

    // A full disk: QPdfWriter says nothing, the page loop must.
    void writeFailureIsReported()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("full-disk"));
        options.pages = 6;
        {
            // The limit of 49152 bytes is declared before the run and so outlives it: the run's
            // destructor ends the worker thread before the old limit returns.
            FileSizeLimit limit(48 * 1024);
            QVERIFY(limit.ok());
            ReportRun run(new TestReport(options));
            QVERIFY(run.runToEnd());
            QCOMPARE(run.readyTexts, QStringList{QStringLiteral("Nie można zapisać pliku PDF: ") + options.fileName});
        }
        // The truncated PDF must be gone too, so that nobody takes it for a finished report.
        QVERIFY(!QFile::exists(options.fileName));

        // The same report without the limit must succeed, under the same path. Its size has to
        // exceed 48 KiB, or the first half would have failed for some other reason than the limit.
        ReportRun again(new TestReport(options));
        QVERIFY(again.runToEnd());
        QCOMPARE(again.readyTexts, QStringList{QString()});
        QVERIFY2(QFileInfo(options.fileName).size() > 48 * 1024, "the report is larger than the limit");
        testkit::PdfTools pdf;
        QCOMPARE(pdf.pdfInfo(options.fileName).value(QStringLiteral("Pages")), QStringLiteral("6"));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    }

    // A job destroyed in the middle of paging takes its renderer with it.
    void destroyedWhilePaging()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("destroyed"));
        options.pages = 3;
        auto *report = new TestReport(options);
        // Called directly, so all of this happens on the test's thread. The page turn it queues
        // stays pending because no event loop runs before the delete.
        report->generate();
        QVERIFY(QFile::exists(options.fileName));
        delete report;
        // Delivers the queued calls that are left; the pending page turn went with its receiver
        // and must not run now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        testkit::PdfTools pdf;
        // Three pages were asked for, but none was painted. The PDF still has its opening page and
        // must be readable, which shows that the renderer was destroyed and closed the file.
        QCOMPARE(pdf.pdfInfo(options.fileName).value(QStringLiteral("Pages")), QStringLiteral("1"));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    }
};

// Creates the application object that fonts and the event loop need, then runs the private slots.
// The moc include has to follow because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(AsyncReportsBaseTest)
#include "tst_asyncreportsbase.moc"

