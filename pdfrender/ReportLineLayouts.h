#pragma once

#include "r7pdfrender_export.h"

#include <QTextCharFormat>

#include <functional>
#include <memory>

class QGraphicsItem;
class QTextLayout;
class ReportLineItem;

// How text items of one format lay out a line inside their document,
// measured once on real text items (probes of several lengths, a letter with
// a diacritic, spaces inside and at the end, no text at all). Each probe must
// come out of a bare QTextLayout exactly as out of its document; then every
// line of "simple" text (left to right, no tabs, breaks, controls or marks)
// does too, and needs no document. Otherwise, and for any other text,
// create() gives null and the caller makes the text item. By default only a
// format that sets nothing but the font qualifies: colours, underlines and
// other decorations are the document's to draw. With Formatted, the line's
// layout is given the format over all its text, so the layout draws its
// colours and decorations as the document's layout does (the same code draws
// them from the same format). The text item may have a fixed text width and
// an alignment: the probes show the layout places the line alike.
class R7PDFRENDER_EXPORT ReportLineLayouts
{
public:
    enum Decorations { FontOnly, Formatted };
    // `reference` makes the text item of a line in this format.
    ReportLineLayouts(const QTextCharFormat &format, const std::function<QGraphicsItem *(const QString &)> &reference,
                      Decorations decorations = FontOnly);
    ~ReportLineLayouts();
    ReportLineLayouts(const ReportLineLayouts &) = delete;
    ReportLineLayouts &operator=(const ReportLineLayouts &) = delete;

    const QTextCharFormat &format() const;
    // Lines come again and again (a receipt's header, footer and tax lines
    // in every document): each text is laid out once and its items share
    // the layout, within a bounded budget of lines. Not for use from two
    // threads at once; the items of one layouts are drawn by one thread.
    ReportLineItem *create(const QString &text) const;
    // The item of the text item holding lines joined by "\n", one block
    // each; null where that is not proven (formatted or fixed-width lines,
    // an empty line, or lines create() refuses). Blocks are kept as lines
    // are.
    ReportLineItem *createLines(const QStringList &lines) const;

private:
    // The line laid out as the document lays out its one block; null when
    // it takes more than one line or other metrics than the probes.
    ReportLineItem *layOut(const QString &text) const;
    // The same, as block `below` of the item, out of the laid out blocks
    // kept; its natural width to natural. Null also for text that is not
    // simple.
    std::shared_ptr<const QTextLayout> shaped(const QString &text, int below, qreal *natural) const;
    ReportLineItem *itemOf(std::shared_ptr<const QTextLayout> layout, qreal natural) const;
    // One block's line into layout, the block `below` blocks under the
    // first; its natural width to natural. False as for layOut.
    bool layOutBlock(QTextLayout &layout, const QString &text, int below, qreal *natural) const;
    // Whether blocks stack in the reference as createLines stacks them.
    bool proveBlocks(const std::function<QGraphicsItem *(const QString &)> &reference);

    struct Private;
    std::unique_ptr<Private> d;
};
