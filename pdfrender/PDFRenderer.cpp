#include "PDFRenderer.h"

#include "AsyncReportsBase.h"
#include "PDFRendererDocuments.h"

#include <QGraphicsItem>

namespace {

// A line longer than this does not fit a third of the page's width.
constexpr int kWideLineLength = 50;

} // namespace

PDFRenderer::PDFRenderer(AsyncReportsBase *report)
    : PDFRendererBase(report)
{
}

PDFRenderer::~PDFRenderer()
{
    dropHeaderItems();
}

void PDFRenderer::setWide(bool wide)
{
    m_wideSetting = wide;
    if (wide)
        m_wideNow = true;
}

void PDFRenderer::startReport()
{
    m_restartPage = false;
    m_lineHeld = false;
    m_column = 0;
    m_used = 0;
    m_lineNumber = 0;
    m_pageStartLineNumber = 0;
    m_wideNow = m_wideSetting;
    m_nextLine = 0;
    m_pageStartLine = 0;
    m_columnHasLine = false;
    // Built once: making a text item per line is the hot path of every report.
    m_lineFormat = getHlp().formats().value(2);
}

void PDFRenderer::setHdrItems(const std::vector<QGraphicsItem *> &items)
{
    dropHeaderItems();
    m_hdrItems.reserve(items.size());
    for (QGraphicsItem *item : items) {
        if (item)
            m_hdrItems.push_back(HeaderItem{item, item->pos()});
    }
}

bool PDFRenderer::emitPage(bool)
{
    AsyncReportsBase *job = report();
    if (!job)
        return false;
    // Read by index: the list is implicitly shared, and an iterator would not
    // survive a detach.
    const QStringList &lines = job->reportLines();
    const int total = lines.size();
    AsyncReportsHelper &hlp = getHlp();
    // A page to lay out again goes on even when the line that made it wide
    // was the report's last: its lines are still to be placed.
    while (m_restartPage || m_lineHeld || m_nextLine < total) {
        if (m_restartPage)
            restartPage();
        if (!m_lineHeld) {
            m_currentLine = lines.at(m_nextLine);
            ++m_nextLine;
            ++m_lineNumber;
        }
        m_lineHeld = false;
        // A page never mixes layouts: it is laid out again, two columns wide.
        if (m_currentLine.size() > kWideLineLength && !m_wideNow) {
            releaseHeaderItems();
            hlp.flushPageItems();
            m_restartPage = true;
            m_wideNow = true;
            continue;
        }
        hlp.setColumnCount(m_wideNow ? 2 : 3);
        if (getPageNum() == 1 && !m_hdrPlaced)
            placeHeaderItems();
        if (placeLine())
            continue;
        m_lineHeld = true;
        hlp.centerColumn();
        if (m_column == hlp.getColumnCount() - 1) {
            finishPage(total);
            return true;
        }
        ++m_column;
        m_used = 0;
        hlp.flushColumn();
        m_columnHasLine = false;
        placeHeaderLines();
    }
    if (hlp.pageItems().isEmpty())
        return false;
    hlp.centerColumn();
    paintPage();
    // Painted: page 1's header items now go with the scene.
    m_hdrItems.clear();
    return false;
}

void PDFRenderer::restartPage()
{
    m_nextLine = m_pageStartLine;
    m_lineNumber = m_pageStartLineNumber;
    m_column = 0;
    m_used = 0;
    m_columnHasLine = false;
    if (getPageNum() > 1)
        placeHeaderLines();
    m_restartPage = false;
}

void PDFRenderer::finishPage(int total)
{
    AsyncReportsHelper &hlp = getHlp();
    paintPage();
    // The held line is already counted.
    setPerc(m_lineNumber * 100.0 / total);
    // Painted on page 1, the header items are deleted with its items.
    m_hdrItems.clear();
    startNextPage();
    m_column = 0;
    m_used = 0;
    m_columnHasLine = false;
    m_wideNow = m_wideSetting;
    hlp.setColumnCount(m_wideNow ? 2 : 3);
    m_pageStartLine = m_nextLine - 1;
    m_pageStartLineNumber = m_lineNumber - 1;
    placeHeaderLines();
}

bool PDFRenderer::placeLine()
{
    AsyncReportsHelper &hlp = getHlp();
    QGraphicsItem *item = hlp.createLineItem(m_currentLine, m_lineFormat);
    const double h = AsyncReportsHelper::itemHeight(item);
    if (hlp.contentHeight() > m_used + h || !m_columnHasLine) {
        item->setPos(hlp.columnOffset(m_column), hlp.contentTop() + m_used);
        m_used += 0.8 * h;
        hlp.appendToColumn(item);
        m_columnHasLine = true;
        return true;
    }
    delete item;
    return false;
}

// Every column but the first repeats them: report lines, not a text
// document per line and column.
void PDFRenderer::placeHeaderLines()
{
    m_used = getHlp().emitLineList(m_used, m_column, report()->headerLines(), m_lineFormat);
}

void PDFRenderer::placeHeaderItems()
{
    AsyncReportsHelper &hlp = getHlp();
    // Stacked as the print-out stacks a document, from where the document
    // renderer left each item.
    for (const HeaderItem &header : m_hdrItems) {
        header.item->setPos(header.origin);
        header.item->moveBy(hlp.columnOffset(0),
                            hlp.contentTop() + m_used + PDFRendererDocuments::heightTopOffset(header.item));
        hlp.appendToColumn(header.item);
        m_used += PDFRendererDocuments::boundingHeight(header.item);
    }
    m_hdrPlaced = true;
}

void PDFRenderer::releaseHeaderItems()
{
    if (!m_hdrPlaced)
        return;
    for (const HeaderItem &header : m_hdrItems)
        getHlp().releaseFromPage(header.item);
    m_hdrPlaced = false;
}

void PDFRenderer::dropHeaderItems()
{
    for (const HeaderItem &header : m_hdrItems) {
        getHlp().releaseFromPage(header.item);
        delete header.item;
    }
    m_hdrItems.clear();
    m_hdrPlaced = false;
}
