#pragma once

#include "AsyncReportsBase.h"
#include "PDFRendererBase.h"

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>

// A small report job and renderer for the page loop: each page holds a few
// report lines in format 2 and one image item, and the job can raise its own
// abort flag while a given page paints, so prepare, paging, progress, abort
// and failures are exercised on a real worker thread.
struct TestReportOptions
{
    QString fileName;
    QString title = QStringLiteral("Raport testowy");
    QString subtitle = QStringLiteral("Podtytuł raportu");
    QString place = QStringLiteral("Warszawa");
    QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(12, 0));
    int pages = 1;
    QStringList lines{QStringLiteral("L0001 pierwsza linia"), QStringLiteral("L0002 druga linia")};
    int abortOnPage = 0;           // 1-based; 0 never
    double percAfterPage = -1;     // the completion after each page; < 0: page × 100 / pages
    bool keepPageNumber = false;   // the page number stays 1 after a page
    bool createRenderer = true;    // false: generate queues a page turn without a renderer
    bool paint = true;             // false: pages are counted but nothing is drawn
    QSemaphore *gateBeforePage2 = nullptr; // page 2 waits for a release (an abort from outside)
    QSemaphore *page2Entered = nullptr;    // released when page 2 starts waiting at the gate
};

class TestRenderer : public PDFRendererBase
{
public:
    TestRenderer(AsyncReportsBase *report, const TestReportOptions &options);
    bool emitPage(bool final) override;
    void startReport() override;
    int paintedPages() const { return m_painted; }

private:
    TestReportOptions m_options;
    int m_painted = 0;
};

class TestReport : public AsyncReportsBase
{
    Q_OBJECT
public:
    explicit TestReport(const TestReportOptions &options);

    void generate() override;
    QStringList &reportLines() override { return m_options.lines; }
    const QStringList &headerLines() override { return m_header; }
    QString title() const override { return m_options.title; }
    QString subtitle() const override { return m_options.subtitle; }
    QString place() const override { return m_options.place; }
    QString fileName() const override { return m_options.fileName; }

    // The thread generate() ran on.
    QThread *generatedOn() const { return m_generatedOn.load(); }

signals:
    void generated(qulonglong thread);

private:
    TestReportOptions m_options;
    QStringList m_header;
    std::atomic<QThread *> m_generatedOn{nullptr};
};

// Where the report scene lands on a PDF page, in points from the page's top
// left: the renderer paints the scene into the printable area (A4 with 15 mm
// margins, which Qt rounds to whole points) keeping the aspect ratio.
struct PageGeometry
{
    double left = 0;
    double top = 0;
    double pointsPerUnit = 0;
    double sceneWidth = 0;
    double sceneHeight = 0;

    QPointF toPoints(const QPointF &scene) const
    {
        return QPointF(left + scene.x() * pointsPerUnit, top + scene.y() * pointsPerUnit);
    }
    // Column k of n as a band of the page, in points.
    QRectF columnBand(int k, int n) const
    {
        const double width = sceneWidth / n * pointsPerUnit;
        return QRectF(left + k * width, 0, width, 842);
    }
};
PageGeometry reportPageGeometry();

// The base of the tests that write PDFs: a private folder for them.
class ReportTestCase : public QObject
{
    Q_OBJECT
protected:
    QString pdfPath(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".pdf")); }
    QTemporaryDir m_dir;
};

// Runs a report job on a worker thread of its own and collects, on the test's
// thread, what it signalled. A job that ended is deleted after its thread has
// ended; one still running (a wait that timed out) is deleted in its thread.
class ReportRun : public QObject
{
    Q_OBJECT
public:
    explicit ReportRun(AsyncReportsBase *report);
    ~ReportRun() override;

    // do_process() from the test's thread; waits for ready. A time-out of -1
    // waits as long as QtTest lets the test function run (a sanitizer build
    // on a busy machine pages many times slower than the plain one).
    bool runToEnd(int timeoutMs = -1);
    void start();
    bool waitForReady(int timeoutMs = -1);

    QStringList readyTexts;
    QStringList progressTexts;
    AsyncReportsBase *report = nullptr;
    QThread thread;
};
