/*
 * Drives a small report through the page loop on a worker thread and gathers its signals on the
 * test's thread. ReportRun moves the job to its thread and start() calls do_process(); generate()
 * then prepares a renderer, registers it and queues the first page turn. emitPage() draws one page
 * and returns whether another follows. A ready signal, with an empty or an error text, ends the
 * wait, and the thread must have ended before the job is deleted from outside it.
 */
#include "TestReport.h"

#include "QGraphicsImageItem.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QTest>

TestRenderer::TestRenderer(AsyncReportsBase *report, const TestReportOptions &options)
    : PDFRendererBase(report)
    , m_options(options)
{
    const QDateTime now = options.now;
    setClock([now] { return now; });
}

void TestRenderer::startReport()
{
    m_painted = 0;
}

bool TestRenderer::emitPage(bool)
{
    // Counted before the checks, so pages are 1-based and an abortOnPage of 0 matches none.
    ++m_painted;
    if (m_painted == 2 && m_options.gateBeforePage2) {
        if (m_options.page2Entered)
            m_options.page2Entered->release();
        // Signalled first, so the test knows the page is held. The wait ends after two minutes at
        // the latest and the page then goes on, released or not.
        m_options.gateBeforePage2->tryAcquire(1, 120000);
    }
    if (m_options.abortOnPage == m_painted)
        report()->abortReport();
    if (m_options.paint) {
        AsyncReportsHelper &hlp = getHlp();
        QStringList lines = m_options.lines;
        lines << QStringLiteral("Strona raportu %1").arg(m_painted);
        const double y = hlp.emitTextList(0, 0, lines, hlp.formats().value(2));
        QImage picture(120, 80, QImage::Format_RGB32);
        for (int row = 0; row < picture.height(); ++row) {
            // The page number shifts the blue channel, so each page gets another picture: the top
            // left pixel has blue 97 on page 1 and 194 on page 2. Red and green peak at 238 and
            // 237, within a byte.
            for (int column = 0; column < picture.width(); ++column)
                picture.setPixel(column, row, qRgb(column * 2, row * 3, (column * row + m_painted * 97) & 0xff));
        }
        auto *image = new QGraphicsImageItem(picture);
        image->setPos(hlp.columnOffset(1), hlp.contentTop() + y);
        hlp.appendToColumn(image);
        paintPage();
    }
    const bool more = m_painted < m_options.pages;
    if (more) {
        output().newPage();
        getHlp().flushPageItems();
        if (!m_options.keepPageNumber) {
            setPageNum(getPageNum() + 1);
            getHlp().setPageNum(getPageNum());
        }
    }
    // By default page 1 of 4 reports 25 and the last page 100.
    setPerc(m_options.percAfterPage >= 0 ? m_options.percAfterPage : m_painted * 100.0 / m_options.pages);
    return more;
}

TestReport::TestReport(const TestReportOptions &options)
    : m_options(options)
{
    m_header << QStringLiteral("Nagłówek kolumny");
}

void TestReport::generate()
{
    m_generatedOn = QThread::currentThread();
    emit generated(qulonglong(quintptr(QThread::currentThread())));
    if (!m_options.createRenderer) {
        QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
        return;
    }
    auto *renderer = new TestRenderer(this, m_options);
    if (!renderer->prepare()) {
        // The error text is copied before the renderer that holds it is deleted. No page turn is
        // queued on this path, so ready is the only outcome.
        const QString error = renderer->lastError();
        delete renderer;
        emit ready(error);
        return;
    }
    setRenderer(renderer);
    renderer->startReport();
    QMetaObject::invokeMethod(this, "nextPage", Qt::QueuedConnection);
}

ReportRun::ReportRun(AsyncReportsBase *job)
    : report(job)
{
    // Queued to this object: the lists are only touched on the test's thread.
    connect(report, &AsyncReportsBase::ready, this, [this](const QString &text) { readyTexts << text; });
    connect(report, &AsyncReportsBase::progress, this, [this](const QString &text) { progressTexts << text; });
    report->moveToThread(&thread);
    thread.start();
}

ReportRun::~ReportRun()
{
    // A job still paging holds an open PDF. Deleted here after its thread
    // ended, it would finish that PDF in this thread, and Qt's font subsetting
    // would reach the font data the ended thread took with it (a crash). The
    // program deletes its jobs in their own threads; so does this: the
    // thread deletes it as it ends, before its font data goes.
    if (thread.isRunning()) {
        report->deleteLater();
        // Cleared so that the delete below does nothing; after runToEnd() the thread is no longer
        // running and that delete frees the job.
        report = nullptr;
    }
    thread.quit();
    thread.wait();
    delete report;
}

void ReportRun::start()
{
    report->do_process();
}

bool ReportRun::waitForReady(int timeoutMs)
{
    if (timeoutMs < 0) {
        bool set = false;
        // An unset, unreadable, zero or negative variable falls back to two minutes.
        const int function = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &set);
        timeoutMs = set && function > 0 ? function : 120000;
    }
    return QTest::qWaitFor([this] { return !readyTexts.isEmpty(); }, timeoutMs);
}

bool ReportRun::runToEnd(int timeoutMs)
{
    start();
    if (!waitForReady(timeoutMs))
        return false;
    // Anything queued after ready (a second ready would be a fault) arrives too.
    thread.quit();
    thread.wait();
    QCoreApplication::processEvents();
    return true;
}

PageGeometry reportPageGeometry()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                     QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
    const double dpi = writer.logicalDpiX();
    PageGeometry geometry;
    geometry.sceneWidth = qRound(writer.width() * 120 / dpi);
    geometry.sceneHeight = qRound(writer.height() * 120 / dpi);
    // The scene sizes are rounded to whole units, so the two ratios can differ slightly; the
    // smaller one fits both ways. At 120 scene units to the inch, pointsPerUnit comes out near 72
    // / 120 = 0.6.
    const double pixelsPerUnit = qMin(writer.width() / geometry.sceneWidth, writer.height() / geometry.sceneHeight);
    geometry.pointsPerUnit = pixelsPerUnit * 72 / dpi;
    const QRect paint = writer.pageLayout().paintRectPixels(int(dpi));
    geometry.left = paint.left() * 72 / dpi;
    geometry.top = paint.top() * 72 / dpi;
    return geometry;
}
