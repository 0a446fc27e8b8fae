/*
 * Turns printer lines with inline codes into graphics items and plain text. Lines without codes
 * are collected in a formatter and become items when flushFormatter() runs. renderMarkupLine()
 * handles the others: it walks the codes, keeps the print head's switches in a HeadState, cuts the
 * text into runs of one format and builds one item from them. An optional ItemSource can supply
 * items and widths in place of the text items made here. The last functions work on strings only,
 * removing codes or picking out numbered fields.
 */
#include "R7DocumentMarkup.h"

#include "R7ItemKeys.h"
#include "R7StringFormatter.h"

#include <QBrush>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace R7DocumentMarkup {

namespace {

const QChar kEsc(0x1B);

// The print head while a line is walked: one switch per flag value, plus the
// semi-bold state that only "&s" reaches.
struct HeadState
{
    QSet<int> on;
    bool semiBold = false;

    bool has(int flag) const { return on.contains(flag); }
    void toggle(int flag)
    {
        // remove() returns true when the flag was set, so one call both tests it and switches it
        // off.
        if (!on.remove(flag))
            on.insert(flag);
    }
};

void setBlockLineHeight(QTextCursor &cursor, qreal percent)
{
    // Starts from the block's present format, so an alignment already set survives; centreBlock()
    // keeps the line height in the same way.
    QTextBlockFormat block = cursor.blockFormat();
    block.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
}

void centreBlock(QTextCursor &cursor)
{
    QTextBlockFormat block = cursor.blockFormat();
    block.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(block);
}

// The character format of a head state, applied over the current one.
void applyHeadState(QTextCharFormat &format, const HeadState &s, double pointSize)
{
    // Both colours are set in both branches because the format is carried from run to run;
    // otherwise a negative stretch would colour the text after it.
    if (s.has(Negative)) {
        format.setBackground(QBrush(Qt::black));
        format.setForeground(QBrush(Qt::white));
    } else {
        format.setBackground(QBrush(Qt::white));
        format.setForeground(QBrush(Qt::black));
    }
    format.setUnderlineStyle(s.has(Underline) ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);

    const bool wide = s.has(Wide);
    const bool italic = s.has(Italic);
    // Fonts of this family get their wide and italic forms by switching family. The four names all
    // contain "Monoid", so the test still holds when the same format comes back for the next run.
    if (!format.fontFamily().contains(QLatin1String("Monoid"))) {
        format.setFontItalic(italic);
    } else {
        QString family;
        if (wide && italic)
            family = QStringLiteral("Monoid Tight Italic");
        else if (wide)
            family = QStringLiteral("Monoid Tight");
        else if (italic)
            family = QStringLiteral("Monoid Italic");
        else
            family = QStringLiteral("Monoid");
        format.setFontFamily(family);
        // The italic families are substitutes of the upright files; the style
        // has to be asked for as well.
        format.setFontItalic(italic);
    }

    const bool tall = s.has(Tall);
    const bool extraTall = s.has(ExtraTall);
    // Small wins over both height flags. With a point size of 8 the results are 5.2 for Small, 16
    // for Tall, 24 for ExtraTall and 40 for both together.
    double size = pointSize;
    if (s.has(Small))
        size = pointSize * 0.65;
    else if (tall && !extraTall)
        size = pointSize * 2;
    else if (tall && extraTall)
        size = pointSize * 5;
    else if (extraTall)
        size = pointSize * 3;
    format.setFontPointSize(size);

    // A larger point size also widens the letters, so the stretch is corrected by height. Tall
    // alone gives 100 * 0.5 = 50, which keeps the normal width at double size; Tall with Wide
    // gives 200 / 1.75, cut to 114 by the conversion at the end.
    double stretch = (s.has(Bold) || wide || s.has(Expanded)) ? 200.0 : 100.0;
    if (tall) {
        if (extraTall)
            stretch = stretch / 1.2;
        else if (wide)
            stretch = stretch / 1.75;
        else
            stretch = stretch * 0.5;
        // Replaces the value computed just above, whichever of the three branches set it.
        if (s.has(Emphasised) && wide)
            stretch = 128;
    } else if (extraTall) {
        stretch = stretch * 1.32;
    }

    format.setFontLetterSpacingType(QFont::PercentageSpacing);
    format.setFontLetterSpacing(s.has(Expanded) ? 130 : 100);

    // Semi-bold counts only when neither Bold nor Emphasised is on. It also narrows the text a
    // little: a stretch of 100 becomes 96.
    if (s.has(Bold) || s.has(Emphasised)) {
        format.setFontWeight(75);
    } else if (s.semiBold) {
        format.setFontWeight(63);
        stretch = stretch * 0.96;
    } else {
        format.setFontWeight(50);
    }
    format.setFontStretch(int(stretch));
}

// Maps the letter after an escape character to a flag; 0 means unknown. Case matters: 'B' and 'b'
// give different flags, as do 'E' and 'e'.
int escFlag(QChar letter)
{
    switch (letter.unicode()) {
    case 'W': return Wide;
    case 'E': return Expanded;
    case 'B': return Bold;
    case 'b': return Emphasised;
    case '4': return Italic;
    case '_': return Underline;
    case 'N': return Negative;
    case 'H': return Tall;
    case 'e': return Small;
    case 'd': return ExtraTall;
    default: return 0;
    }
}

// The letters differ from those of escFlag(): 'b' is Bold here but Emphasised there. 'H', 's' and
// 'c' are missing because renderMarkupLine() treats them itself.
int ampersandFlag(QChar letter)
{
    switch (letter.unicode()) {
    case 'N': return Negative;
    case 'b': return Bold;
    case 'h': return Tall;
    case 'i': return Italic;
    case 'u': return Underline;
    case 'w': return Wide;
    default: return 0;
    }
}

// Visual lines of the whole document, each with its text.
QStringList visualLines(QTextDocument *document)
{
    QStringList out;
    document->size(); // lays the document out
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QString text = block.text();
        // A block without laid-out lines still counts as one line, so its text is not lost.
        if (!layout || layout->lineCount() == 0) {
            out << text;
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Line positions are relative to the block's own text, not to the whole document.
            out << text.mid(line.textStart(), line.textLength());
        }
    }
    return out;
}

// A stretch of a marked-up line printed in one format.
struct Run
{
    QString text;
    QTextCharFormat format;
};

// The text item of a marked-up line: its runs in a block of 90 % line
// height, or of full height laid out at a fixed width (centred there if
// asked), wrapped anywhere unless asked otherwise.
QGraphicsTextItem *markedTextItem(const QVector<Run> &runs, const QTextCharFormat &base, const MarkedLine &line)
{
    auto *item = new QGraphicsTextItem;
    QTextDocument *document = item->document();
    if (line.wrapAnywhere) {
        QTextOption option = document->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        document->setDefaultTextOption(option);
    }
    QTextCursor cursor(document);
    cursor.setCharFormat(base);
    setBlockLineHeight(cursor, 90);
    // A negative width means the item takes its natural width; centring then has nothing to centre
    // in, so it is applied only inside this branch.
    if (line.textWidth >= 0) {
        item->setTextWidth(line.textWidth);
        setBlockLineHeight(cursor, 100);
        if (line.centred)
            centreBlock(cursor);
    }
    for (const Run &run : runs) {
        cursor.setCharFormat(run.format);
        cursor.insertText(run.text);
    }
    return item;
}

} // namespace

ItemSource::~ItemSource() = default;

// Builds an item from one run through the same helper as renderMarkupLine(). The text is inserted
// as it is, so codes must have been removed already.
QGraphicsTextItem *makeMarkedTextItem(const QString &text, const MarkedLine &line, double scale)
{
    QGraphicsTextItem *item = markedTextItem({Run{text, line.format}}, line.format, line);
    item->setScale(scale);
    return item;
}

QString markupPattern()
{
    // Matches an escape character with the one after it, or '&' with a character other than '&'.
    // In "&&b" the match therefore starts at the second '&'.
    return QStringLiteral("(\033.|&[^&])");
}

QGraphicsTextItem *makeTextItem(const QString &text, const QTextCharFormat &format, double scale)
{
    auto *item = new QGraphicsTextItem;
    QTextCursor cursor(item->document());
    cursor.setCharFormat(format);
    // An empty line keeps the height of a written one.
    cursor.setBlockCharFormat(format);
    setBlockLineHeight(cursor, 90);
    cursor.insertText(text);
    item->setScale(scale);
    return item;
}

// Measures a line of the given number of 'W' characters in a scratch item, before any scaling. The
// result includes the document's margins, as it is meant for setTextWidth(), and a negative column
// count is taken as 0.
double fixedLineWidth(const QTextCharFormat &format, int columns)
{
    QGraphicsTextItem scratch;
    QTextCursor cursor(scratch.document());
    cursor.setCharFormat(format);
    setBlockLineHeight(cursor, 90);
    cursor.insertText(QString(qMax(columns, 0), QLatin1Char('W')));
    return scratch.boundingRect().width();
}

// Moves the formatter's waiting lines to the output, giving each one an entry in lines and an item
// in items. Clearing comes last, because the loop still needs the lines, and it keeps them from
// being output twice.
void flushFormatter(QList<QGraphicsItem *> &items, R7StringFormatter &formatter, QStringList &lines,
                    const QTextCharFormat &format, double scale, ItemSource *source)
{
    const QStringList &pending = formatter.lines();
    lines.append(pending);
    for (const QString &line : pending)
        items.append(source ? source->lineItem(line, format, scale) : makeTextItem(line, format, scale));
    formatter.Clear();
}

// Translates an attribute mask into head flags; bits missing from the table are ignored. The mask
// 0x12 gives Tall and Emphasised, and 0x110 gives Emphasised once, because two bits lead to the
// same flag.
QSet<int> attributesToFlags(quint32 attributes)
{
    static const struct
    {
        quint32 bit;
        int flag;
    } table[] = {
        {0x01, Wide},      {0x02, Tall},       {0x04, Underline}, {0x08, Italic},
        {0x10, Emphasised}, {0x20, Negative},  {0x40, Centred},   {0x80, ExtraTall},
        {0x100, Emphasised}, {0x200, Expanded}, {0x400, Small},
    };
    QSet<int> flags;
    for (const auto &row : table) {
        if (attributes & row.bit)
            flags.insert(row.flag);
    }
    return flags;
}

bool renderMarkupLine(QList<QGraphicsItem *> &items, QString line, R7StringFormatter &formatter,
                      QTextCharFormat base, double pointSize, QStringList &lines, QSet<int> flags, double scale,
                      quint64 deviceFlags, const QRegularExpression &markup, bool fixedWidth, bool centreItem,
                      bool raw, bool literalDigitCodes, bool keepWordWrap, ItemSource *source)
{
    // Removed before the test for codes, so a line whose only code is this prefix still takes the
    // plain path below.
    if (line.startsWith(kEsc + QLatin1Char('!')))
        line.remove(0, 2);
    // A plain line is only queued and false is returned, so the caller has to flush the formatter
    // at some point. True means that an item was added at once.
    if (flags.isEmpty() && !fixedWidth && !markup.match(line).hasMatch()) {
        formatter.Append(line, true);
        return false;
    }

    // Lines queued earlier come before this one, so they must be output first to keep both lists
    // in printing order.
    flushFormatter(items, formatter, lines, QTextCharFormat(base), scale, source);

    MarkedLine shape;
    shape.wrapAnywhere = !keepWordWrap;
    if (fixedWidth) {
        const int columns = formatter.width();
        shape.textWidth = source ? source->lineWidth(base, columns) : fixedLineWidth(base, columns);
    }

    // The line is walked first into runs of text in one format; the item is
    // made from them afterwards.
    HeadState state;
    state.on = flags;
    QTextCharFormat current = base;
    // Stays true once a part of the line was tall, even if a later code switches the height off,
    // because it describes the whole item.
    bool tall = false;
    const auto markTall = [&] { tall = tall || state.has(Tall) || state.has(ExtraTall); };
    // Brings the format in line with the switches. Centring inside the item needs a fixed width;
    // without one the item is only marked as centred near the end.
    const auto applyState = [&] {
        applyHeadState(current, state, pointSize);
        if (state.has(Centred) && fixedWidth)
            shape.centred = true;
    };
    // With no starting flags the text before the first code keeps the caller's base format
    // untouched.
    if (!flags.isEmpty())
        applyState();
    markTall();

    QString plain;
    QVector<Run> runs;
    // Collects text in the current format and joins it to the previous run when the formats are
    // equal. Fewer runs matter, since only a line with a single run can be offered to the source.
    const auto insert = [&](const QString &text) {
        if (text.isEmpty())
            return;
        // Text inserted in the format of the text before it joins it.
        if (!runs.isEmpty() && runs.last().format == current)
            runs.last().text += text;
        else
            runs.append(Run{text, current});
        plain += text;
    };

    int next = 0;
    // A raw line skips the walk; next stays 0, so the whole line is inserted below with its codes
    // visible.
    if (!raw) {
        // Set before the walk, so the first "&H" switches ExtraTall off again while it switches
        // Tall on. Without the device flag and with no starting flags, "&HAB" at 8 points prints
        // AB at 16; without this line both switches would be on and give 40.
        if (line.contains(QLatin1String("&H")) && !line.contains(QLatin1String("&&H")))
            state.on.insert(ExtraTall);
        const bool dropUnknown = flags.contains(DropUnknownCodes);
        QRegularExpressionMatchIterator codes = markup.globalMatch(line);
        while (codes.hasNext()) {
            const QRegularExpressionMatch match = codes.next();
            const int start = match.capturedStart();
            const QString code = match.captured();
            // The text before a code is inserted first, while the format from the previous code is
            // still in force.
            insert(line.mid(next, start - next));
            if (code.size() >= 2) {
                const QChar letter = code.at(1);
                // Unknown escape codes vanish, while an unknown '&' code is printed as text unless
                // DropUnknownCodes is set. Digit codes vanish too, unless literalDigitCodes makes
                // them count as unknown.
                if (code.at(0) == kEsc) {
                    if (const int flag = escFlag(letter))
                        state.toggle(flag);
                } else if (letter == QLatin1Char('&')) {
                    insert(QStringLiteral("&"));
                } else if (letter.unicode() >= '0' && letter.unicode() <= '9' && !literalDigitCodes) {
                    // dropped
                } else if (letter == QLatin1Char('H')) {
                    // Devices with this flag toggle ExtraTall alone; for the others "&H" flips
                    // both switches.
                    if (!(deviceFlags & kDeviceFlagHOnlyExtraTall))
                        state.toggle(Tall);
                    state.toggle(ExtraTall);
                } else if (const int flag = ampersandFlag(letter)) {
                    state.toggle(flag);
                } else if (letter == QLatin1Char('s')) {
                    state.semiBold = !state.semiBold;
                } else if (letter == QLatin1Char('c')) {
                    // Inserted, not toggled: a second "&c" on the line does not end the centring.
                    state.on.insert(Centred);
                } else if (!dropUnknown) {
                    insert(code);
                }
            }
            next = start + code.size();
            // Runs after each code, so the text up to the next code gets the new format.
            applyState();
            markTall();
        }
    }
    // Adds what follows the last code, or the entire line if no code was found.
    insert(line.mid(next));

    // One run on one line: the source's item, where it has one.
    QGraphicsItem *item = nullptr;
    int n = 1;
    // The source may return null, and then the text item below is built as if there were no
    // source.
    if (source && runs.size() == 1 && !plain.contains(QLatin1Char('\n'))) {
        shape.format = runs.first().format;
        item = source->markedLineItem(plain, shape, scale);
    }
    QStringList visual;
    if (!item) {
        QGraphicsTextItem *text = markedTextItem(runs, base, shape);
        text->setScale(scale);
        // Counts the line breaks in the text and the lines after wrapping, and uses the larger
        // number. Trimming keeps breaks at the ends out of the first count.
        const int parts = plain.trimmed().split(QLatin1Char('\n')).size();
        visual = visualLines(text->document());
        n = qMax(parts, visual.size());
        item = text;
    }
    if (tall)
        item->setData(R7ItemKey::DoubleHeight, true);
    // Tightens items of several lines, less so as they grow: 2 lines give 1 - 0.2 = 0.8 and 5
    // lines give 0.9. From 18 lines on the reduction would be under 0.05, and the spacing is left
    // at 1. Items with tall text are excluded.
    if (n >= 2 && !tall) {
        const double r = 0.2 / std::sqrt(double(n - 1));
        item->setData(R7ItemKey::LineSpacing, r < 0.05 ? 1.0 : 1.0 - r);
    }
    if (state.has(Centred) || centreItem)
        item->setData(R7ItemKey::Centre, true);

    items.append(item);
    // A wrapped line becomes one entry with line breaks inside, so lines gains one entry per item.
    // With n below 2 the text without its codes is used, which also covers the source's items, for
    // which visual is empty.
    lines.append(n < 2 ? plain : visual.join(QLatin1Char('\n')));
    return true;
}

// Removes '&' codes whose letter is in letters, and the escape codes. Both passes only mark
// characters and the copy is made at the end, so positions stay valid throughout. removals, if
// given, receives the number of codes, not of characters.
QString undecorate(const QString &line, const QSet<QChar> &letters, quint32 journalLayout, int *removals)
{
    if (line.isEmpty()) {
        if (removals)
            *removals = 0;
        return line;
    }
    const int size = line.size();
    std::vector<char> drop(size_t(size), 0);
    int found = 0;
    for (int i = line.indexOf(QLatin1Char('&')); i >= 0 && i < size;) {
        if (i + 1 >= size)
            break; // an '&' at the end stays
        const QChar after = line.at(i + 1);
        if (after == QLatin1Char('&')) {
            // In layout 0 a doubled '&' is a literal one: "&&b" becomes "&b", and the search jumps
            // past both. In other layouts the first '&' is plain text and the second may start a
            // code, so with 'b' in letters the same input becomes "&".
            if (journalLayout == 0) {
                drop[size_t(i)] = 1;
                ++found;
                i = line.indexOf(QLatin1Char('&'), i + 2);
            } else {
                i = line.indexOf(QLatin1Char('&'), i + 1);
            }
        } else if (letters.contains(after)) {
            drop[size_t(i)] = drop[size_t(i + 1)] = 1;
            ++found;
            i = line.indexOf(QLatin1Char('&'), i + 2);
        } else {
            // An unlisted letter leaves its '&' in the text, and the search goes on from the next
            // character.
            i = line.indexOf(QLatin1Char('&'), i + 1);
        }
    }
    // Drops each escape character with the one after it, whatever that is; an escape at the very
    // end is dropped alone.
    for (int i = line.indexOf(kEsc); i >= 0; i = line.indexOf(kEsc, i + 2)) {
        drop[size_t(i)] = 1;
        if (i + 1 < size)
            drop[size_t(i + 1)] = 1;
        ++found;
        if (i + 2 >= size)
            break;
    }
    if (removals)
        *removals = found;
    if (found == 0)
        return line;
    QString out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        if (!drop[size_t(i)])
            out.append(line.at(i));
    }
    return out;
}

// Removes the listed codes, then reduces "&&" to "&": "&bAB&b && C" becomes "AB & C". The match is
// case-sensitive, so "&N" goes and "&n" stays, and digit codes are left in place.
QString stripFieldMarkup(const QString &text)
{
    QString out = text;
    for (const char *code : {"&c", "&b", "&h", "&u", "&i", "&N", "&w", "&s"})
        out.remove(QLatin1String(code), Qt::CaseSensitive);
    out.replace(QLatin1String("&&"), QLatin1String("&"));
    return out;
}

QVector<QString> extractFields(const QString &text)
{
    QString flat = text;
    // The dot in the pattern does not match a line feed, so a field spread over several lines is
    // found only after the breaks become spaces.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The result has seven entries whatever the text holds; a field that is not found stays empty,
    // so callers can index 0 to 6.
    QVector<QString> fields(7);
    for (int k = 1; k <= 7; ++k) {
        // Field k lies between two "&k" marks. The match is greedy and runs to the last mark, so
        // "&1A&1 B&1" yields "A&1 B" for field 1.
        const QRegularExpression pattern(QStringLiteral("&%1(.*)&%1").arg(k),
                                         QRegularExpression::ExtendedPatternSyntaxOption);
        const QRegularExpressionMatch match = pattern.match(flat);
        if (match.hasMatch())
            fields[k - 1] = stripFieldMarkup(match.captured(1)).trimmed();
    }
    return fields;
}

} // namespace R7DocumentMarkup
