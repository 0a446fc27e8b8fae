/*
 * Carries one report from an opened PDF to a closed one. prepare() opens the output, builds the
 * scene and resets the counters; paintPage() and startNextPage() then serve the derived classes
 * page by page, and finish() closes the file. The page rectangle and resolution are read from the
 * output once it is open, so prepare() has to succeed before anything is painted.
 */
#include "PDFRendererBase.h"

#include "AsyncReportsBase.h"
#include "MonthNames.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

namespace {

QString cannotWrite(const QString &fileName)
{
    return QStringLiteral("Nie można zapisać pliku PDF: %1").arg(fileName);
}

} // namespace

PDFRendererBase::PDFRendererBase(AsyncReportsBase *report)
    : m_monthNames(genitiveMonthNames())
    , m_report(report)
    , m_now(&QDateTime::currentDateTime)
{
}

PDFRendererBase::~PDFRendererBase() = default;

bool PDFRendererBase::prepare()
{
    const QString fileName = m_report ? m_report->fileName() : QString();
    const QString title = m_report ? m_report->title() : QString();
    // The null test comes first, so startPDF() is not called without a report; the error text then
    // carries an empty path.
    if (!m_report || !m_output.startPDF(title, fileName)) {
        m_lastError = cannotWrite(fileName);
        return false;
    }
    m_output.setupPage(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                   QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));

    // One scene unit is 1/120 inch of the printable area; both axes are
    // scaled by the horizontal resolution.
    const QRect page = m_output.pageRect();
    const double resolution = m_hlp.MMTOPT(25.4);
    const double devicePpi = m_output.ppiX();
    // For example, 9600 device dots at 1200 ppi become 9600 * 120 / 1200 = 960 scene units.
    m_hlp.createScene(QRect(0, 0, qRound(page.width() * resolution / devicePpi),
                            qRound(page.height() * resolution / devicePpi)));

    const QDate today = m_now().date();
    // Months run from 1 to 12 and index the list directly, so January is entry 1. Passing all four
    // strings to one arg() call leaves a percent sequence inside place() unexpanded.
    const QString dateLine = QStringLiteral("%1, dnia %2 %3 %4 roku")
                                 .arg(m_report->place(), QString::number(today.day()),
                                      m_monthNames.value(today.month()), QString::number(today.year()));
    m_hlp.createHeader(title, m_report->subtitle(), dateLine);
    m_hlp.createFooter();
    m_pageNum = 1;
    m_perc = 0;
    return true;
}

bool PDFRendererBase::emitPage(bool)
{
    return false;
}

void PDFRendererBase::startReport()
{
}

bool PDFRendererBase::finish()
{
    if (m_output.finishPDF())
        return true;
    m_lastError = cannotWrite(m_output.fileName());
    return false;
}

void PDFRendererBase::paintPage()
{
    m_hlp.columnSeparators();
    m_hlp.render(m_output.painter(), m_output.pageRect());
}

void PDFRendererBase::startNextPage()
{
    m_output.newPage();
    m_hlp.flushPageItems();
    ++m_pageNum;
    m_hlp.setPageNum(m_pageNum);
}
