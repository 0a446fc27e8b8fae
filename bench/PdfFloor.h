#pragma once
// Qt's own cost of putting report text and document pictures on PDF pages:
// QPainter::drawText and drawImage straight into a QPdfWriter, on the A4
// page with the margins the renderers use, the same lines (or documents)
// per page as the renderer measured gave. A renderer's time over this floor
// is what its own layout, items and scene add.
#include <QImage>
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

struct FloorDocument
{
    QStringList lines;
    QVector<QImage> images;
};

// Each document's lines, then its images, one below the other in three
// columns; `documentsPerPage` documents a page.
PdfFloorRun drawDocumentsFloor(const QString &file, const QVector<FloorDocument> &documents, int documentsPerPage,
                               double pointSize);

} // namespace bench
