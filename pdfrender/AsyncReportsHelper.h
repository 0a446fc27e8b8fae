#pragma once

#include "r7pdfrender_export.h"

#include <QList>
#include <QMap>
#include <QPen>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <memory>

class QGraphicsItem;
class QGraphicsScene;
class QPainter;
class ReportLineLayouts;

// One report page as a QGraphicsScene: the text formats (keys 0 to 5) and pens
// (keys 0 to 2) of every report, the page header and footer, equal columns
// and the bookkeeping of the items on the current page and in the current
// column. Lengths are scene units, 1/120 inch unless setPpi changed that.
//
// Header and footer items live in the scene only, so they stay from page to
// page; content items are listed on the page (and their column) and deleted at
// each page change. The object owns the scene and everything in it.
//
// Every height used for layout is boundingRect().height() x scale() of an item,
// which for text includes the document margin and the 90 % line height set on
// each block; lines per column depend on both.
//
// Used by one renderer on one thread (a report's worker thread); no QPixmap is
// involved, so that thread need not be the GUI thread. Not copyable: it owns
// the scene.
class R7PDFRENDER_EXPORT AsyncReportsHelper
{
public:
    AsyncReportsHelper();
    ~AsyncReportsHelper();
    AsyncReportsHelper(const AsyncReportsHelper &) = delete;
    AsyncReportsHelper &operator=(const AsyncReportsHelper &) = delete;

    // Formats and pens by key; callers may change them before the report starts.
    QMap<int, QTextCharFormat> &formats() { return m_formats; }
    const QMap<int, QTextCharFormat> &formats() const { return m_formats; }
    QMap<int, QPen> &pens() { return m_pens; }
    const QMap<int, QPen> &pens() const { return m_pens; }

    double MMTOPT(double mm) const;
    void setPpi(int ppi) { m_ppi = ppi; }

    void createScene(const QRect &rect);
    void createHeader(const QString &title, const QString &subtitle, const QString &dateLine);
    void createFooter();
    // Only when the footer is a text item; otherwise nothing happens.
    void setPageNum(int n);

    // A new text item, in no scene, holding the text as plain text (never
    // markup: report lines carry device strings) in the format, 90 % line height.
    QGraphicsItem *createTextItemWithFormat(const QString &text, const QTextCharFormat &format);
    // A report line: the item createTextItemWithFormat would make, or one
    // that has its bounds and draws its glyphs at the same places without a
    // text document (ReportLineItem), which the page draws at a fraction of
    // the cost. Reports have tens of thousands of lines.
    QGraphicsItem *createLineItem(const QString &text, const QTextCharFormat &format);
    // The same for a line whose format may also carry colours and
    // decorations (the print-out's dotted heading of every document).
    QGraphicsItem *createDecoratedLineItem(const QString &text, const QTextCharFormat &format);
    // One item per line from height y (relative to the content top) down in
    // the column; returns the height after the last line. Not checked against
    // the content bottom.
    double emitTextList(double y, int column, const QStringList &lines, const QTextCharFormat &format);
    // The same placement with report lines (createLineItem): for lines every
    // page repeats, where a text document per line costs more than its line.
    double emitLineList(double y, int column, const QStringList &lines, const QTextCharFormat &format);

    void appendToColumn(QGraphicsItem *item);
    void appendToPage(QGraphicsItem *item);
    void flushColumn();
    void flushPageItems();
    // Takes an item off the page, its column and the scene without deleting
    // it: the caller owns it again (items that must survive a page laid out
    // anew).
    void releaseFromPage(QGraphicsItem *item);
    // Shifts the block by half of (column width - w); w <= 0 means the block's
    // widest item. A block wider than the column moves left.
    void centerPart(const QList<QGraphicsItem *> &items, double w);
    void centerColumn();
    double columnOffset(int i) const;
    void columnSeparators();

    double contentHeight() const { return m_contentBottom - m_contentTop; }
    // The content bottom: the upper edge of the footer area.
    double top() const { return m_contentBottom; }
    double contentTop() const { return m_contentTop; }
    double width() const { return m_sceneRect.width(); }
    int getColumnCount() const { return m_columnCount; }
    void setColumnCount(int count) { m_columnCount = count; }
    bool getDebugColorize() const { return m_debugColorize; }
    void setDebugColorize(bool on) { m_debugColorize = on; }
    void debugColorize();

    // Paints the scene rectangle into the target, keeping the aspect ratio.
    void render(QPainter *painter, const QRect &target);

    QGraphicsScene *scene() const { return m_scene; }
    const QList<QGraphicsItem *> &pageItems() const { return m_pageItems; }
    const QList<QGraphicsItem *> &columnItems() const { return m_columnItems; }

    // The scaled bounding size of an item, the measure of all layout.
    static double itemWidth(const QGraphicsItem *item);
    static double itemHeight(const QGraphicsItem *item);

private:
    using ItemMaker = QGraphicsItem *(AsyncReportsHelper::*)(const QString &, const QTextCharFormat &);
    double emitList(double y, int column, const QStringList &lines, const QTextCharFormat &format, ItemMaker make);
    QGraphicsItem *addHeaderText(const QString &text, int format);
    void addRule(double y);

    int m_columnCount = 3;
    QMap<int, QTextCharFormat> m_formats;
    QMap<int, QPen> m_pens;
    QGraphicsScene *m_scene = nullptr;
    QRect m_sceneRect;
    int m_ppi = 120;
    double m_contentTop = 0;
    double m_contentBottom = 1;
    QList<QGraphicsItem *> m_pageItems;
    QList<QGraphicsItem *> m_columnItems;
    QGraphicsItem *m_footer = nullptr;
    bool m_debugColorize = false;
    QTextBlockFormat m_blockFormat;
    // Of the last format asked for: a report writes its lines in one.
    std::unique_ptr<ReportLineLayouts> m_lineLayouts;
    std::unique_ptr<ReportLineLayouts> m_decoratedLayouts;
};
