#include "PdfFloor.h"

#include "BenchProcess.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

#include <algorithm>
#include <memory>

namespace bench {

namespace {

// The renderers' page, A4 portrait with 15 mm margins, with text
// in Liberation Mono of the given size; counts the pages it starts.
struct FloorPage
{
    FloorPage(const QString &file, double pointSize)
        : writer(file)
    {
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
        painter = std::make_unique<QPainter>(&writer);
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPointSizeF(pointSize);
        painter->setFont(font);
    }
    QRect rect() const { return QRect(0, 0, writer.width(), writer.height()); }
    // Before item `index` of a page of `perPage` items.
    void startAt(int index, int perPage)
    {
        if (index % perPage != 0)
            return;
        if (index > 0)
            writer.newPage();
        ++pages;
    }

    QPdfWriter writer;
    std::unique_ptr<QPainter> painter;
    int pages = 0;
};

struct Clock
{
    double cpu = cpuSeconds();
    QElapsedTimer wall;
    Clock() { wall.start(); }
    PdfFloorRun result(int pages) const { return { cpuSeconds() - cpu, wall.nsecsElapsed() / 1e9, pages }; }
};

} // namespace

PdfFloorRun drawTextFloor(const QString &file, const QStringList &lines, int linesPerPage, int columns,
                          double pointSize)
{
    const Clock clock;
    FloorPage page(file, pointSize);
    const QRect area = page.rect();
    const int perColumn = std::max(1, (linesPerPage + columns - 1) / columns);
    const double step = double(area.height()) / perColumn;
    const double columnWidth = double(area.width()) / columns;
    for (int i = 0; i < lines.size(); ++i) {
        page.startAt(i, perColumn * columns);
        const int onPage = i % (perColumn * columns);
        page.painter->drawText(QPointF((onPage / perColumn) * columnWidth, (onPage % perColumn + 1) * step),
                               lines.at(i));
    }
    page.painter.reset();
    return clock.result(page.pages);
}

PdfFloorRun drawDocumentsFloor(const QString &file, const QVector<FloorDocument> &documents, int documentsPerPage,
                               double pointSize)
{
    const Clock clock;
    FloorPage page(file, pointSize);
    QPainter &p = *page.painter;
    const QRect area = page.rect();
    documentsPerPage = std::max(1, documentsPerPage);
    const int perColumn = (documentsPerPage + 2) / 3;
    const double columnWidth = area.width() / 3.0;
    const double slot = double(area.height()) / perColumn;
    const double lineStep = p.fontMetrics().lineSpacing();
    for (int d = 0; d < documents.size(); ++d) {
        page.startAt(d, documentsPerPage);
        const int onPage = d % documentsPerPage;
        const double x = (onPage / perColumn) * columnWidth;
        double y = (onPage % perColumn) * slot;
        const FloorDocument &document = documents.at(d);
        // A document's share of the column: its lines and images squeezed
        // into its slot, so every page holds the same documents.
        const int rows = std::max(1, int(document.lines.size() + document.images.size() * 4));
        const double step = std::min(lineStep, slot / rows);
        for (const QString &line : document.lines) {
            y += step;
            p.drawText(QPointF(x, y), line);
        }
        for (const QImage &image : document.images) {
            p.drawImage(QRectF(x, y, std::min(columnWidth, 4 * step), 4 * step), image);
            y += 4 * step;
        }
    }
    page.painter.reset();
    return clock.result(page.pages);
}

// Why this is a floor for the print-out: it draws what the print-out must
// draw (the same strings in the same fonts at the same sizes, the same
// images, one separator per document) with nothing the print-out could
// leave out and nothing of its own: no items, no scene, no layout of lines,
// a font set only when it changes and one transform for the whole page, so
// no graphics state per line either. The slot of a document is squeezed
// when its pieces would not fit it, so every page holds the same documents;
// where a piece lands does not change what drawing it costs.
PdfFloorRun drawPiecesFloor(const QString &file, const QVector<FloorDocument> &documents, int documentsPerPage)
{
    const Clock clock;
    FloorPage page(file, 5);
    QPainter &p = *page.painter;
    const QRect area = page.rect();
    // Device units per scene unit of the print-out.
    const double unit = page.writer.logicalDpiY() / 120.0;
    documentsPerPage = std::max(1, documentsPerPage);
    const int perColumn = (documentsPerPage + 2) / 3;
    const double columnWidth = area.width() / 3.0;
    const double slot = double(area.height()) / perColumn;
    const QPen text = p.pen();
    const QPen separator(QColor(180, 180, 180), 0);
    QFont font = p.font();
    double ascent = p.fontMetrics().ascent();
    for (int d = 0; d < documents.size(); ++d) {
        page.startAt(d, documentsPerPage);
        const int onPage = d % documentsPerPage;
        const double x = (onPage / perColumn) * columnWidth;
        double y = (onPage % perColumn) * slot;
        const QVector<FloorPiece> &pieces = documents.at(d).pieces;
        double height = 0;
        for (const FloorPiece &piece : pieces)
            height += piece.height * unit;
        const double squeeze = height > slot ? slot / height : 1.0;
        for (const FloorPiece &piece : pieces) {
            if (piece.image.isNull()) {
                if (piece.font != font) {
                    font = piece.font;
                    p.setFont(font);
                    ascent = p.fontMetrics().ascent();
                }
                p.drawText(QPointF(x + piece.x * unit, y + ascent), piece.text);
            } else {
                p.drawImage(QRectF(x + piece.x * unit, y, piece.imageSize.width() * unit * squeeze,
                                   piece.imageSize.height() * unit * squeeze),
                            piece.image);
            }
            y += piece.height * unit * squeeze;
        }
        p.setPen(separator);
        p.drawLine(QPointF(x, y), QPointF(x + columnWidth, y));
        p.setPen(text);
    }
    page.painter.reset();
    return clock.result(page.pages);
}

} // namespace bench
