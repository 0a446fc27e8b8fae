#include "ReportLineLayouts.h"

#include "ReportLineItem.h"

#include <QGraphicsTextItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLine>

namespace {

// Text the document lays out as one plain left-to-right line, so a
// QTextLayout of the same font lays it out alike: no control characters
// (the document turns some into blocks, tabs go to tab stops), no
// right-to-left or embedding marks (the block's direction and alignment
// follow them), no combining marks, no surrogates, no object or
// non-breaking characters.
bool isSimple(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0xA0) || u == 0xFFFC || c.isSurrogate())
            return false;
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
        switch (c.direction()) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirAN:
        case QChar::DirCS:
        case QChar::DirWS:
        case QChar::DirON:
            break;
        default:
            return false;
        }
    }
    return true;
}

// A format of nothing but the font's family, size, weight, style, spacing
// and stretch: the bare layout draws its text in one colour without
// decorations, as the document draws text of such a format.
bool isFontOnly(const QTextCharFormat &format)
{
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const int key = it.key();
        const bool font = (key >= QTextFormat::FirstFontProperty && key <= QTextFormat::LastFontProperty)
            || key == QTextFormat::FontLetterSpacingType || key == QTextFormat::FontStretch;
        if (!font)
            return false;
    }
    const QFont font = format.font();
    return !font.underline() && !font.overline() && !font.strikeOut();
}

} // namespace

struct ReportLineLayouts::Private
{
    QTextCharFormat format;
    bool usable = false;
    QFont font;
    QTextOption option;
    qreal lineWidth = 0;
    QPointF layoutPosition;
    QPointF linePosition;
    qreal ascent = 0;
    qreal descent = 0;
    qreal leading = 0;
    // The text item's width less the line's natural width, and its height;
    // the item's width when its document has a fixed text width, else -1.
    qreal extraWidth = 0;
    qreal fixedWidth = -1;
    qreal height = 0;
    QColor color;
    // Formatted: the format over the whole line.
    bool formatted = false;
};

ReportLineItem *ReportLineLayouts::layOut(const QString &text) const
{
    std::unique_ptr<ReportLineItem> item(new ReportLineItem);
    item->setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    QTextLayout &layout = item->m_layout;
    // Shaped once: without the cache the layout shapes the text again to draw it.
    layout.setCacheEnabled(true);
    layout.setText(text);
    layout.setFont(d->font);
    layout.setTextOption(d->option);
    if (d->formatted) {
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = text.size();
        all.format = d->format;
        layout.setFormats({ all });
    }
    layout.setPosition(d->layoutPosition);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return nullptr;
    }
    line.setLeadingIncluded(true);
    line.setLineWidth(d->lineWidth);
    line.setPosition(d->linePosition);
    const bool one = !layout.createLine().isValid();
    layout.endLayout();
    if (!one || line.ascent() != d->ascent || line.descent() != d->descent || line.leading() != d->leading)
        return nullptr;
    item->m_bounds = QRectF(0, 0, d->fixedWidth >= 0 ? d->fixedWidth : line.naturalTextWidth() + d->extraWidth,
                            d->height);
    item->m_color = d->color;
    return item.release();
}

ReportLineLayouts::ReportLineLayouts(const QTextCharFormat &format,
                                     const std::function<QGraphicsItem *(const QString &)> &reference,
                                     Decorations decorations)
    : d(new Private)
{
    d->format = format;
    d->formatted = decorations == Formatted;
    if (!d->formatted && !isFontOnly(format))
        return;
    // The first probe sets the measures; every probe must then come out
    // exactly as its text item, or, where the text item wraps it (a fixed
    // width), make no item either.
    // A formatted line has text (an empty one takes its height from the
    // block, not from the format): no empty probe, no empty line.
    QStringList probes { QStringLiteral("0"), QStringLiteral("Żółw 12,34  x "), QString(),
                         QStringLiteral("RAPORT DOBOWY nr 0001 - 2024-03-04 20:00  15,00 A") };
    if (d->formatted)
        probes.removeAll(QString());
    for (int i = 0; i < probes.size(); ++i) {
        std::unique_ptr<QGraphicsItem> made(reference(probes.at(i)));
        auto *text = dynamic_cast<QGraphicsTextItem *>(made.get());
        if (!text || text->document()->blockCount() != 1)
            return;
        const QTextBlock block = text->document()->begin();
        const QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() < 1 || text->boundingRect().topLeft() != QPointF())
            return;
        if (layout->lineCount() > 1) {
            if (i == 0)
                return;
            std::unique_ptr<ReportLineItem> own(layOut(probes.at(i)));
            if (own)
                return;
            continue;
        }
        const QTextLine line = layout->lineAt(0);
        if (i == 0) {
            d->font = format.font().resolve(text->document()->defaultFont());
            d->option = layout->textOption();
            d->lineWidth = line.width();
            d->layoutPosition = layout->position();
            d->linePosition = line.position();
            d->ascent = line.ascent();
            d->descent = line.descent();
            d->leading = line.leading();
            d->extraWidth = text->boundingRect().width() - line.naturalTextWidth();
            d->fixedWidth = text->document()->textWidth() >= 0 ? text->boundingRect().width() : -1;
            d->height = text->boundingRect().height();
            d->color = text->defaultTextColor();
        }
        std::unique_ptr<ReportLineItem> own(layOut(probes.at(i)));
        if (!own || own->boundingRect() != text->boundingRect() || own->m_layout.position() != layout->position()
            || own->m_layout.lineAt(0).position() != line.position()
            || own->m_layout.lineAt(0).naturalTextWidth() != line.naturalTextWidth()
            || own->m_layout.lineAt(0).naturalTextRect() != line.naturalTextRect()
            || own->m_layout.lineAt(0).height() != line.height())
            return;
    }
    d->usable = true;
}

ReportLineLayouts::~ReportLineLayouts() = default;

const QTextCharFormat &ReportLineLayouts::format() const
{
    return d->format;
}

ReportLineItem *ReportLineLayouts::create(const QString &text) const
{
    if (!d->usable || !isSimple(text) || (d->formatted && text.isEmpty()))
        return nullptr;
    return layOut(text);
}
