#pragma once

#include "r7pdfrender_export.h"

#include "PDFRendererBase.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QTextCharFormat>

#include <vector>

class QGraphicsItem;

// Pours the lines of a text report into narrow columns on A4 pages: three
// columns, or two for a page that meets a line of more than 50 characters
// (that page is laid out again from its first line) or when the report asks
// for wide layout. Every column but the first of the report starts with the
// report's header lines; a line that does not fit waits for the next column or
// page. One emitPage() lays out and paints one page.
//
// The report's line list is walked in place by index, so the report must not
// change it between startReport() and the last emitPage().
//
// Header items (setHdrItems) belong to the renderer from the call on; they head
// column 0 of page 1 and are deleted with that page, or by the destructor when
// page 1 was never painted. Lives on the report's worker thread.
class R7PDFRENDER_EXPORT PDFRenderer : public PDFRendererBase
{
public:
    explicit PDFRenderer(AsyncReportsBase *report);
    ~PDFRenderer() override;

    // Every page starts wide; true also makes the current page wide.
    void setWide(bool wide);
    void startReport() override;
    bool emitPage(bool final) override;
    // The taxpayer block of a report: drawn items that belong to no scene,
    // taken over at the call. Items handed over earlier and not yet placed
    // are deleted.
    void setHdrItems(const std::vector<QGraphicsItem *> &items);

private:
    void restartPage();
    // Paints the full page and starts the next one with the held line.
    void finishPage(int total);
    // Places the current line in the column; false when it does not fit.
    bool placeLine();
    void placeHeaderLines();
    void placeHeaderItems();
    // Takes placed header items off the page so a flush leaves them alone.
    void releaseHeaderItems();
    void dropHeaderItems();

    int m_column = 0;
    double m_used = 0;
    int m_lineNumber = 0;
    int m_pageStartLineNumber = 0;
    bool m_wideNow = false;
    bool m_wideSetting = false;
    int m_nextLine = 0;
    int m_pageStartLine = 0;
    bool m_restartPage = false;
    bool m_lineHeld = false;
    QString m_currentLine;
    QTextCharFormat m_lineFormat;

    // The column holds a report line (not only header lines or items): a line
    // that does not fit an otherwise empty column is placed anyway, so a
    // header taller than a column cannot stall the paging.
    bool m_columnHasLine = false;
    struct HeaderItem
    {
        QGraphicsItem *item;
        QPointF origin; // where the caller left it; placing starts from there
    };
    std::vector<HeaderItem> m_hdrItems; // owned until painted on page 1
    bool m_hdrPlaced = false;
};
