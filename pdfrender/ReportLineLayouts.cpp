#include "ReportLineLayouts.h"

#include "ReportLineItem.h"

#include <QCache>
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
    // Whether a text item of several blocks is proven, and how far apart
    // its blocks stand.
    bool blocks = false;
    qreal blockStep = 0;

    // Blocks laid out before, by their text and place in the item (the
    // first or a block below); a text the layouts refuse has no layout.
    // The least recently used go first once the budget is spent.
    struct Key
    {
        QString text;
        int block;
        bool operator==(const Key &other) const { return block == other.block && text == other.text; }
        friend uint qHash(const Key &key, uint seed = 0) { return qHash(key.text, seed) ^ uint(key.block); }
    };
    struct Shaped
    {
        std::shared_ptr<const QTextLayout> layout;
        qreal natural = 0;
    };
    // A block's share of the budget: its characters and what every block
    // costs besides them (its layout's engine, items and glyphs, the entry).
    static int costOf(const QString &text) { return text.size() + kBlockOverhead; }
    static constexpr int kBlockOverhead = 40;
    static constexpr int kBudget = 32 * 1024;
    QCache<Key, Shaped> shaped { kBudget };
};

bool ReportLineLayouts::layOutBlock(QTextLayout &layout, const QString &text, int below, qreal *natural) const
{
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
    layout.setPosition(d->layoutPosition + QPointF(0, below * d->blockStep));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setLeadingIncluded(true);
    line.setLineWidth(d->lineWidth);
    line.setPosition(d->linePosition);
    const bool one = !layout.createLine().isValid();
    layout.endLayout();
    if (!one || line.ascent() != d->ascent || line.descent() != d->descent || line.leading() != d->leading)
        return false;
    *natural = line.naturalTextWidth();
    return true;
}

std::shared_ptr<const QTextLayout> ReportLineLayouts::shaped(const QString &text, int below, qreal *natural) const
{
    const Private::Key key { text, below };
    if (const Private::Shaped *known = d->shaped.object(key)) {
        *natural = known->natural;
        return known->layout;
    }
    auto made = std::make_unique<Private::Shaped>();
    if (isSimple(text)) {
        auto layout = std::make_shared<QTextLayout>();
        if (layOutBlock(*layout, text, below, &made->natural))
            made->layout = std::move(layout);
    }
    *natural = made->natural;
    std::shared_ptr<const QTextLayout> layout = made->layout;
    // A text longer than the whole budget is not kept (insert would drop it).
    const int cost = Private::costOf(text);
    if (cost <= d->shaped.maxCost())
        d->shaped.insert(key, made.release(), cost);
    return layout;
}

ReportLineItem *ReportLineLayouts::itemOf(std::shared_ptr<const QTextLayout> layout, qreal natural) const
{
    auto *item = new ReportLineItem;
    item->setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    item->m_layout = std::move(layout);
    item->m_bounds = QRectF(0, 0, d->fixedWidth >= 0 ? d->fixedWidth : natural + d->extraWidth, d->height);
    item->m_color = d->color;
    return item;
}

ReportLineItem *ReportLineLayouts::layOut(const QString &text) const
{
    auto layout = std::make_shared<QTextLayout>();
    qreal natural = 0;
    if (!layOutBlock(*layout, text, 0, &natural))
        return nullptr;
    return itemOf(std::move(layout), natural);
}

ReportLineItem *ReportLineLayouts::createLines(const QStringList &lines) const
{
    if (!d->usable || !d->blocks || lines.isEmpty())
        return nullptr;
    std::unique_ptr<ReportLineItem> item(new ReportLineItem);
    item->setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    qreal widest = 0;
    for (int i = 0; i < lines.size(); ++i) {
        qreal natural = 0;
        std::shared_ptr<const QTextLayout> layout = lines.at(i).isEmpty() ? nullptr : shaped(lines.at(i), i, &natural);
        if (!layout)
            return nullptr;
        if (i == 0)
            item->m_layout = std::move(layout);
        else
            item->m_below.push_back(std::move(layout));
        widest = qMax(widest, natural);
    }
    item->m_bounds = QRectF(0, 0, widest + d->extraWidth, d->height + (lines.size() - 1) * d->blockStep);
    item->m_color = d->color;
    return item.release();
}

bool ReportLineLayouts::proveBlocks(const std::function<QGraphicsItem *(const QString &)> &reference)
{
    if (d->formatted || d->fixedWidth >= 0)
        return false;
    // The step between blocks from two, then block texts of every kind the
    // single lines were proven on, short and long lines mixed.
    const QStringList probes[] = {
        { QStringLiteral("0"), QStringLiteral("0") },
        { QStringLiteral("L.p.: 1  plik:  1/EJ0/DOC/0/00/00/00000021.BIN"), QStringLiteral("Rodzaj: Żółw    *ANULOWANY*"),
          QStringLiteral("Nr pam.chr.: 1, Data: 2024-03-04 20:00"), QStringLiteral(" ") },
        { QStringLiteral("Żółw 12,34  x "), QStringLiteral("RAPORT DOBOWY nr 0001 - 2024-03-04 20:00  15,00 A"),
          QStringLiteral("x") },
    };
    for (const QStringList &probe : probes) {
        std::unique_ptr<QGraphicsItem> made(reference(probe.join(QLatin1Char('\n'))));
        auto *text = dynamic_cast<QGraphicsTextItem *>(made.get());
        if (!text || text->document()->blockCount() != probe.size())
            return false;
        if (probe.size() == 2 && d->blockStep == 0) {
            const QTextLayout *first = text->document()->begin().layout();
            const QTextLayout *second = text->document()->begin().next().layout();
            if (!first || !second || first->position().x() != second->position().x())
                return false;
            d->blockStep = second->position().y() - first->position().y();
            if (d->blockStep <= 0)
                return false;
        }
        std::unique_ptr<ReportLineItem> own(createLines(probe));
        if (!own || own->boundingRect() != text->boundingRect())
            return false;
        int i = 0;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next(), ++i) {
            const QTextLayout *layout = block.layout();
            const QTextLayout *mine = (i == 0 ? own->m_layout : own->m_below.at(size_t(i - 1))).get();
            if (!layout || layout->lineCount() != 1 || layout->position() != mine->position()
                || layout->lineAt(0).position() != mine->lineAt(0).position()
                || layout->lineAt(0).naturalTextWidth() != mine->lineAt(0).naturalTextWidth()
                || layout->lineAt(0).height() != mine->lineAt(0).height())
                return false;
        }
    }
    return true;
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
        if (!own || own->boundingRect() != text->boundingRect() || own->m_layout->position() != layout->position()
            || own->m_layout->lineAt(0).position() != line.position()
            || own->m_layout->lineAt(0).naturalTextWidth() != line.naturalTextWidth()
            || own->m_layout->lineAt(0).naturalTextRect() != line.naturalTextRect()
            || own->m_layout->lineAt(0).height() != line.height())
            return;
    }
    d->usable = true;
    // createLines() looks at blocks only once they are proven.
    d->blocks = true;
    d->blocks = proveBlocks(reference);
    // What the probes left is theirs, not the caller's lines.
    d->shaped.clear();
}

ReportLineLayouts::~ReportLineLayouts() = default;

const QTextCharFormat &ReportLineLayouts::format() const
{
    return d->format;
}

ReportLineItem *ReportLineLayouts::create(const QString &text) const
{
    if (!d->usable || (d->formatted && text.isEmpty()))
        return nullptr;
    qreal natural = 0;
    std::shared_ptr<const QTextLayout> layout = shaped(text, 0, &natural);
    return layout ? itemOf(std::move(layout), natural) : nullptr;
}
