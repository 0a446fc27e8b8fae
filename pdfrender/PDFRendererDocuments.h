#pragma once

#include "r7pdfrender_export.h"

#include "DocumentGraphics.h"
#include "PDFRendererBase.h"

#include <QList>
#include <QStringList>

class QGraphicsItem;

// Prints stored documents as they looked on the device: each arrives as drawn
// items (text lines, logos, barcodes) or as plain text lines and waits in a
// queue; each emitPage() places as many as fit on one A4 page, one below the
// other in three columns (two when an item is too wide for three), with a
// heading "Dokument nr N" and a thin line between documents. A document that
// does not fit continues in the next column or on the next page.
//
// The job feeds documents in batches: it emits a page whenever enough() and
// at the end until emitPage() answers false, so memory stays bounded. A page
// that empties the queue leaves the next PDF page unstarted until more
// content comes, so a later batch never paints over it.
//
// From appendDoc on every item of a document belongs to the renderer: it is
// deleted with the page it was painted on, or by the destructor. Lives on the
// report's worker thread.
class R7PDFRENDER_EXPORT PDFRendererDocuments : public PDFRendererBase
{
public:
    explicit PDFRendererDocuments(AsyncReportsBase *report);
    ~PDFRendererDocuments() override;

    // Queues the document, with its heading in front when it has a number.
    void appendDoc(const DocumentGraphics &document);
    // Queues one text item per line (format 2), with no heading.
    void appendDoc(const QStringList &lines);
    QList<DocumentGraphics> &documents() { return m_queue; }
    // Enough queued to fill a page: time to emit one.
    bool enough() const;
    void startReport() override;
    // Places and paints one page; true when documents remain queued.
    bool emitPage(bool final) override;

    // The rules every party stacks drawn documents by (the print-out, the
    // text report's header items, the document viewer): state-free.
    static double boundingWidth(const QGraphicsItem *item);
    // The height an item takes: a text item (or a ReportLineItem standing in
    // for one) its height x line spacing (0.8 unless set) unless double
    // height; a barcode x1.4 (x1.21 with its text). Never a non-finite number.
    static double boundingHeight(const QGraphicsItem *item);
    // How far a barcode is drawn below its place: 0.2 of its height.
    static double heightTopOffset(const QGraphicsItem *item);

private:
    struct Cut
    {
        int document = -1; // the document the page ended in, -1 none
        int item = 0;      // its first item not placed
        int placedInFull = 0;
        bool drained = false;
    };
    int scanColumnCount() const;
    Cut placeDocuments(int columns);
    void updateQueue(const Cut &cut);
    void addSeparator(int column, double y);
    static int countedItems(const QList<QGraphicsItem *> &items, int first, int end);

    QList<DocumentGraphics> m_queue;
    int m_queuedItems = 0;
    double m_carriedWidth = 0;
    bool m_continued = false;
    // The last page emptied the queue; the next PDF page starts only when more
    // content is placed.
    bool m_nextPagePending = false;
};
