#pragma once
// Qt's own cost of putting report text and document pictures on PDF pages:
// QPainter::drawText and drawImage straight into a QPdfWriter, on the A4
// page with the margins the renderers use, the same lines (or documents)
// per page as the renderer measured gave. A renderer's time over this floor
// is what its own layout, items and scene add.
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

namespace bench {

struct PdfFloorRun
{
    double cpu = 0; // seconds of the process's CPU
    double wall = 0;
    int pages = 0;
};

// `lines` in `columns` columns, `linesPerPage` lines a page, in Liberation
// Mono at `pointSize`.
PdfFloorRun drawTextFloor(const QString &file, const QStringList &lines, int linesPerPage, int columns,
                          double pointSize);

// One thing the print-out draws of a document, as it reaches the paper: a
// line of text in its own font (bold, wide, tall as the document asks, its
// point size the one it has on paper), or an image at its own size; where it
// starts across the document, and how far down the next one starts, in the
// print-out's scene units (1/120 inch).
struct FloorPiece
{
    QString text;
    QFont font;
    QImage image;
    QSizeF imageSize;
    double x = 0;
    double height = 0;
};

struct FloorDocument
{
    QStringList lines;
    QVector<QImage> images;
    // The same text and images as the print-out draws them, its heading
    // first: filled only where a floor in the print-out's own fonts is drawn.
    QVector<FloorPiece> pieces;
};

// Each document's lines, then its images, one below the other in three
// columns; `documentsPerPage` documents a page.
PdfFloorRun drawDocumentsFloor(const QString &file, const QVector<FloorDocument> &documents, int documentsPerPage,
                               double pointSize);

// Each document's pieces one below the other, each line in its own font at
// its own place across the document, each image at its own size, and a
// separator under the document: the print-out's text, fonts and sizes,
// documentsPerPage documents a page in three columns.
PdfFloorRun drawPiecesFloor(const QString &file, const QVector<FloorDocument> &documents, int documentsPerPage);

} // namespace bench
