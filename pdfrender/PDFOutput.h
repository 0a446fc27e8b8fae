#pragma once

#include "r7pdfrender_export.h"

#include <QRect>
#include <QString>

#include <memory>

class QFile;
class QPageLayout;
class QPainter;
class QPdfWriter;

// The PDF file being written: the file, a QPdfWriter on it and a QPainter on
// the writer. Every operation on an output that is not valid is harmless: the
// page rectangle is (0, 0, 1, 1) and the resolutions are 1.
//
// QPdfWriter reports no I/O errors, so the output watches its file itself: a
// failed write, flush or close makes finishPDF() answer false, and a full disk
// is reported instead of leaving a truncated file behind as a success.
//
// Not copyable: it owns the file, writer and painter. One thread at a time.
class R7PDFRENDER_EXPORT PDFOutput
{
public:
    PDFOutput();
    // Finishes the PDF.
    ~PDFOutput();
    PDFOutput(const PDFOutput &) = delete;
    PDFOutput &operator=(const PDFOutput &) = delete;

    // Opens the file write-only (truncating) and puts a writer with the title
    // and the creator "TRAVEK Velmorat 3" on it; false when it cannot be opened.
    bool startPDF(const QString &title, const QString &fileName);
    // Sets the page layout, then begins painting.
    void setupPage(const QPageLayout &layout);
    bool isValid() const;
    QPainter *painter() const;
    QPdfWriter *writer() const;
    void newPage();
    // The printable area in the writer's device pixels.
    QRect pageRect() const;
    int ppiX() const;
    int ppiY() const;
    // Ends painting and closes the file; false when any write, the flush or the
    // close failed. A second call changes nothing and gives the same answer.
    bool finishPDF();
    // A write of this output has failed so far.
    bool writeFailed() const;
    QString title() const;
    QString fileName() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
