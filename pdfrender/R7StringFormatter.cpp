/*
 * Lays out report text as a list of lines padded with blanks to the current width. The layout
 * methods first test whether label and value fit on one line; if not, they cut the text with the
 * static splitters and pass each piece to Append(QString), which stores it and moves both
 * counters. Separators and joins write to the list directly and keep the counters themselves. The
 * width is read at the moment of each call, so it has to be set before the lines it should govern
 * are appended. The static functions use only their arguments and can be called without a
 * formatter.
 */
#include "R7StringFormatter.h"

#include "R7Log.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace {

const QChar blank = QLatin1Char(' ');
const QChar escape = QChar(0x1b);

// One compiled pattern for every formatter: it is constant, and recognising a
// separator is on the path of every report's line count.
const QRegularExpression &separatorPattern()
{
    static const QRegularExpression pattern = [] {
        // Four "- " pairs at the start are enough and anything may follow, so "- - - - abc"
        // matches too. A separator made at a width below 8 has at most three pairs and is not
        // recognised.
        QRegularExpression compiled(QStringLiteral("^(?:- ){4,}.*"));
        if (!compiled.isValid())
            R7LOG(10) << "Invalid regexp: " << compiled.errorString();
        return compiled;
    }();
    return pattern;
}

QString blanks(int n)
{
    return n > 0 ? QString(n, blank) : QString();
}

// The widths below come from callers' arithmetic (width minus an indent or a
// label) and can reach 0 or less; a cut of less than one character would never
// shorten the text.
int splitWidth(long long w)
{
    // Takes a long long so that callers can subtract in 64 bits and have the result clamped here
    // before it becomes an int: -3 gives 1.
    return w < 1 ? 1 : (w > INT_MAX ? INT_MAX : int(w));
}

// The unsigned width of the static splitters is a signed 32-bit count.
int signedCount(std::size_t w)
{
    // A negative int passed as size_t arrives as a huge number. Keeping the low 32 bits and
    // reading them as signed gives the negative back (-5 stays -5), which the clamp then turns
    // into 1.
    return splitWidth(static_cast<int>(static_cast<quint32>(w)));
}

} // namespace

R7StringFormatter::R7StringFormatter()
{
    // Compiles the shared pattern with the first formatter, so a bad pattern is logged at that
    // point; later constructions only fetch the reference.
    separatorPattern();
}

R7StringFormatter::R7StringFormatter(const R7StringFormatter &other) = default;
R7StringFormatter &R7StringFormatter::operator=(const R7StringFormatter &other) = default;
R7StringFormatter::~R7StringFormatter() = default;

void R7StringFormatter::IncrementCount(long n)
{
    m_allCount += int(n);
    m_nonCount += int(n);
}

void R7StringFormatter::IncrementCount(const R7StringFormatter &other)
{
    m_allCount += other.m_allCount;
    m_nonCount += other.m_nonCount;
}

void R7StringFormatter::RestartCounting()
{
    m_allCount = 0;
    m_nonCount = 0;
}

void R7StringFormatter::Clear()
{
    // The width is left as it was; only lines and counters start afresh.
    m_lines.clear();
    RestartCounting();
}

void R7StringFormatter::CopyOut(QStringList &out) const
{
    out.append(m_lines);
}

void R7StringFormatter::Append(const QString &text, bool count)
{
    int parts = 1;
    if (!text.contains(QLatin1Char('\n'))) {
        m_lines.append(text);
    } else {
        const QStringList split = text.split(QLatin1Char('\n'));
        m_lines.append(split);
        parts = split.size();
    }
    // Counts the stored parts, not the calls: "a\n\nb" adds three lines and raises both counters
    // by 3.
    if (count)
        IncrementCount(parts);
}

void R7StringFormatter::AppendEmpty(int n)
{
    for (int i = 0; i < n; ++i)
        Append(QString(blank));
}

QString R7StringFormatter::separatorLine() const
{
    // One pair takes two columns, so an odd width loses its last one: 41 gives 20 pairs, 40
    // characters. A negative width gives an empty text.
    return QStringLiteral("- ").repeated(std::max(0, m_width / 2));
}

void R7StringFormatter::AppendSeparator(bool force)
{
    const QString separator = separatorLine();
    // The comparison is with a separator of the present width. One stored before setWidth()
    // changed the length does not count as a repeat.
    if (!force && !m_lines.isEmpty() && m_lines.last() == separator)
        return;
    m_lines.append(separator);
    ++m_allCount;
}

void R7StringFormatter::stripTrailingSeparatorIf(const R7StringFormatter &other)
{
    if (m_lines.isEmpty() || other.m_lines.isEmpty())
        return;
    const QString separator = separatorLine();
    // Both lines at the seam must equal the separator of this formatter's own width. That is why
    // the joins call this before they take over the other's width.
    if (m_lines.last() == separator && other.m_lines.first() == separator) {
        m_lines.removeLast();
        // Takes back what AppendSeparator added, which was allCount alone.
        --m_allCount;
    }
}

void R7StringFormatter::stripLeadingSeparatorIf(const R7StringFormatter &other)
{
    if (m_lines.isEmpty() || other.m_lines.isEmpty())
        return;
    const QString separator = separatorLine();
    if (m_lines.first() == separator && other.m_lines.last() == separator) {
        m_lines.removeFirst();
        --m_allCount;
    }
}

void R7StringFormatter::Append(const R7StringFormatter &other, bool count)
{
    // A copy (cheap, shared) keeps a join with itself well defined.
    const QStringList added = other.m_lines;
    const int width = other.m_width;
    stripTrailingSeparatorIf(other);
    m_lines.append(added);
    // Raises both counters by the number of joined lines, separators among them, whatever the
    // other formatter's own counters say.
    if (count)
        IncrementCount(added.size());
    m_width = width;
}

void R7StringFormatter::Prepend(const R7StringFormatter &other, bool count)
{
    const QStringList added = other.m_lines;
    const int width = other.m_width;
    stripLeadingSeparatorIf(other);
    m_lines = added + m_lines;
    if (count)
        IncrementCount(added.size());
    m_width = width;
}

void R7StringFormatter::AppFormatC(const QString &text)
{
    Append(FormatC(text, m_width));
}

void R7StringFormatter::AppFormatW(const QString &left, const QString &right)
{
    Append(FormatW(left, right, m_width));
}

void R7StringFormatter::AppFormatWIndent(const QString &left, const QString &right, int indent)
{
    const QString prefix = blanks(indent) + left;
    // The padding is measured after indent and label, so the value ends at the last column. An
    // empty value fills the rest of the line with blanks; appendPadded relies on this.
    Append(prefix + FormatR(right, m_width - prefix.size()));
}

// Static text operations.

QString R7StringFormatter::FormatL(const QString &text, int w)
{
    return text.leftJustified(w, blank);
}

QString R7StringFormatter::FormatR(const QString &text, int w)
{
    return text.rightJustified(w, blank);
}

QString R7StringFormatter::FormatC(const QString &text, int w)
{
    // With 11 characters in 40 columns, (40 - 11) / 2 = 14 blanks go in front and the line ends at
    // 25. For a text longer than w the target falls to its own length or below, and nothing is
    // added.
    return text.rightJustified(text.size() + (w - text.size()) / 2, blank);
}

QString R7StringFormatter::FormatW(const QString &left, const QString &right, int w)
{
    return left + FormatR(right, w - left.size());
}

QString R7StringFormatter::GetSeparator(int w, const QString &pattern)
{
    // Also keeps the division below from dividing by zero.
    if (pattern.isEmpty())
        return QString();
    return pattern.repeated(std::max(0, w / pattern.size()));
}

void R7StringFormatter::PrintSeparator(QStringList &list, int w)
{
    list.append(QStringLiteral("- ").repeated(std::max(0, w / 2)));
}

QString R7StringFormatter::MakeItTwice(QString text, int from)
{
    const int start = std::max(0, from);
    if (start >= text.size())
        return text;
    QString spread = text.left(start);
    spread.reserve(start + 2 * (text.size() - start));
    for (int i = start; i < text.size(); ++i) {
        // From position 2, "SUMA" becomes "SUM A ": the first two characters are copied as they
        // are, the others each get a blank.
        spread.append(text.at(i));
        spread.append(blank);
    }
    return spread;
}

QString R7StringFormatter::nBSP(QString text)
{
    return text.replace(blank, QStringLiteral("&nbsp;"));
}

bool R7StringFormatter::isLongLine(const QString &line)
{
    return line.contains(QStringLiteral("\x1b!"));
}

std::vector<std::string> R7StringFormatter::asStdVector(const QVector<QString> &texts)
{
    std::vector<std::string> result;
    result.reserve(std::size_t(texts.size()));
    for (const QString &text : texts)
        result.push_back(text.toStdString());
    return result;
}

// A printer code is the escape character and one code point (not a line
// feed, as the pattern "\033(.)" reads it). Scanning by hand rather than with
// the pattern keeps lines that are not valid UTF-16 (a lone surrogate from a
// damaged record) working: a pattern would refuse to match them at all.
QStringList R7StringFormatter::quickViewFormat(const QStringList &lines)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString &line : lines) {
        QString out;
        bool wide = false;
        int p = 0;
        for (int i = 0; i < line.size(); ++i) {
            // An escape at the end of the line or before a line feed starts no code and stays in
            // the text.
            if (line.at(i) != escape || i + 1 >= line.size() || line.at(i + 1) == QLatin1Char('\n'))
                continue;
            const QChar code = line.at(i + 1);
            int end = i + 2;
            // A code outside the basic plane takes two UTF-16 units; both must go, or half a
            // character would be left behind.
            if (code.isHighSurrogate() && end < line.size() && line.at(end).isLowSurrogate())
                ++end;
            if (code == QLatin1Char('E') || code == QLatin1Char('W'))
                wide = true;
            out.append(line.midRef(p, i - p));
            p = end;
            // The loop's own increment then lands on the first character after the code, so a code
            // following directly is found as well.
            i = end - 1;
        }
        const QString rest = line.mid(p);
        // Only the text behind the last code is spread: "A", ESC E, "BC" gives "AB C ".
        out.append(wide ? MakeItTwice(rest, 0) : rest);
        // A line of codes alone becomes one blank, so output lines keep the positions of their
        // input lines.
        result.append(out.isEmpty() ? QString(blank) : out);
    }
    return result;
}

// Queries.

bool R7StringFormatter::isSeparator(const QString &line) const
{
    return separatorPattern().match(line).hasMatch();
}

long R7StringFormatter::GetLinesCount(QStringList &list) const
{
    long count = 0;
    // Iterating over the list as const keeps Qt from detaching, that is copying, a shared list.
    for (const QString &line : qAsConst(list)) {
        if (!isSeparator(line))
            ++count;
    }
    return count;
}

long R7StringFormatter::GetLinesCount() const
{
    // Counts the stored lines themselves, so lines appended with count false are included, unlike
    // in nonCount().
    long count = 0;
    for (const QString &line : m_lines) {
        if (!isSeparator(line))
            ++count;
    }
    return count;
}

bool R7StringFormatter::LineMatches(const QRegularExpression &expression, const QString &line)
{
    // Finds the expression anywhere in the line unless the expression is anchored.
    return expression.match(line).hasMatch();
}

bool R7StringFormatter::LineMatches(const QString &pattern, const QString &line)
{
    // Compiled anew on every call; for a pattern tested on many lines the overload taking a ready
    // expression saves that work.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) {
        R7LOG(10) << "Invalid regexp: " << expression.errorString();
        return false;
    }
    return LineMatches(expression, line);
}

bool R7StringFormatter::haveCancelledLine(int n) const
{
    if (n < 0 || m_lines.isEmpty())
        return false;
    if (n == 0 || n > m_lines.size())
        n = m_lines.size();
    for (int i = m_lines.size() - n; i < m_lines.size(); ++i) {
        QString mark = m_lines.at(i).trimmed();
        // Removing the inner blanks makes "A N U L O W A N Y" equal to the plain word. The whole
        // line must be that word: "*ANULOWANY*" does not match.
        mark.remove(blank);
        if (mark.toUpper() == QLatin1String("ANULOWANY"))
            return true;
    }
    return false;
}

// Splitting.

QStringList R7StringFormatter::wrap(QString text, std::size_t w)
{
    const int width = signedCount(w);
    QStringList lines;
    int start = 0;
    // Positions are kept from the start of the rest instead of cutting the
    // text, so a long text costs linear time.
    while (text.size() - start > width) {
        // Without a usable blank the word is cut hard at the width. Otherwise the last blank after
        // a word wins: "ala ma kota" at 5 gives "ala", "ma", "kota". Leading blanks are no place
        // to cut, so cut is at least 1 and the loop moves on every time.
        int cut = width;
        bool seenWord = false;
        for (int i = 0; i < width; ++i) {
            if (!text.at(start + i).isSpace())
                seenWord = true;
            else if (seenWord)
                cut = i;
        }
        // A blank just behind the window means the full width ends on a word: at 6 the same text
        // gives "ala ma", "kota".
        if (text.at(start + width).isSpace())
            cut = width;
        lines.append(text.mid(start, cut));
        start += cut;
        // Drops only the one blank at the cut; further blanks open the next line.
        if (start < text.size() && text.at(start).isSpace())
            ++start;
        if (start >= text.size())
            return lines;
    }
    // An empty text yields an empty list, not one empty line, so layouts that loop over the pieces
    // append nothing for it.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList R7StringFormatter::wrapSimple(QString text, std::size_t w)
{
    const int width = signedCount(w);
    QStringList pieces;
    pieces.reserve(text.size() / width + 1);
    // Cuts by count alone and keeps every character, blanks included: "ABCDEFG" at 3 gives "ABC",
    // "DEF", "G".
    for (int start = 0; start < text.size(); start += width)
        pieces.append(text.mid(start, width));
    return pieces;
}

QStringList R7StringFormatter::wrapRightAligned(const QString &text, int w)
{
    const int width = splitWidth(w);
    if (text.size() <= width)
        return {text};
    // The search starts one past the last column, because a blank there lets the first part fill
    // the whole width. "Razem do zaplaty" at 10 breaks at position 8 into "Razem do" and "
    // zaplaty".
    int p = std::min(width, text.size() - 1);
    while (p >= 0 && !text.at(p).isSpace())
        --p;
    // A blank at position 0 is refused, as it would make the first line empty.
    if (p >= 1)
        return {text.left(p), FormatR(text.mid(p + 1), width)};
    return {text.left(width), text.mid(width)};
}

QStringList R7StringFormatter::wrappedMultiline(const QString &left, const QString &right, int w)
{
    if (left.size() + right.size() < w)
        return {FormatL(left, w - right.size()) + right};
    // Leaves room for the value and one blank. "ABCDEFGH" with "99" at 7 gives a = 4: "ABCD 99",
    // then "EFGH". The later lines keep this narrower column.
    const int a = splitWidth(w - right.size() - 1);
    QStringList lines{left.left(a) + blank + right};
    // Every piece of a long left text gets a line of its own; none is dropped.
    int start = a;
    while (left.size() - start > a) {
        lines.append(left.mid(start, a));
        start += a;
    }
    lines.append(left.mid(start));
    return lines;
}

// Wrapping layouts.

void R7StringFormatter::appendPadded(const QString &piece, int indent)
{
    AppFormatWIndent(piece, QString(), indent);
}

void R7StringFormatter::AppendWrapped(const QString &text, int w, int indent, bool words)
{
    // Here w and indent decide where the text is cut, while appendPadded fills each line to the
    // formatter's own width.
    const std::size_t pieceWidth = std::size_t(splitWidth(qint64(w) - indent));
    const QStringList pieces = words ? wrap(text, pieceWidth) : wrapSimple(text, pieceWidth);
    for (const QString &piece : pieces)
        appendPadded(piece, indent);
}

void R7StringFormatter::AppFormatWFirstWrap(const QString &left, const QString &right, bool noBlank)
{
    const QString joint = noBlank ? QString() : QString(blank);
    // The strict comparison sends a line of exactly the full width to the wrapped form: at 40,
    // with a label of 10 and the joint, a value of 28 stays beside it and one of 29 does not.
    if (right.size() < m_width - left.size() - joint.size()) {
        Append(left + joint + right);
        return;
    }
    Append(left);
    for (const QString &piece : wrapSimple(right, std::size_t(splitWidth(m_width))))
        appendPadded(piece, 0);
}

void R7StringFormatter::AppFormatWRightWrap(const QString &left, const QString &right)
{
    if (left.size() + right.size() < m_width) {
        AppFormatW(left, right);
        return;
    }
    // The label's leading blanks become the indent of every line made from it, so continuation
    // lines stand under its first word.
    int indent = 0;
    while (indent < left.size() && left.at(indent) == blank)
        ++indent;
    // A left text of blanks only is no text: the value stands alone, so a
    // wide run of blanks cannot push it into a one-character column.
    const bool blankOnly = indent == left.size();
    if (blankOnly)
        indent = 0;
    const QString rest = blankOnly ? QString() : left.mid(indent);
    const QString lead = blanks(indent);

    bool placed = false;
    for (const QString &piece : wrapSimple(rest, std::size_t(splitWidth(qint64(m_width) - indent)))) {
        QString line = lead + piece;
        // The value goes on the first piece with room for it. At 40, a label of 2 blanks and 50
        // characters gives pieces of 38 and 12; a value of 6 fails on the first line (40 + 6) and
        // lands on the second (14 + 6 < 38), padded to column 40.
        if (!placed && line.size() + right.size() < m_width - indent) {
            line += FormatR(right, m_width - line.size());
            placed = true;
        }
        Append(line);
    }
    if (placed)
        return;
    // Reached when no piece had room or there was no label text: the value gets a line of its own,
    // or is wrapped at words under the indent.
    if (indent + right.size() < m_width) {
        Append(FormatR(right, m_width));
        return;
    }
    for (const QString &piece : wrap(right, std::size_t(splitWidth(qint64(m_width) - indent))))
        Append(lead + piece);
}

void R7StringFormatter::AppFormatWRightWrapCommand(const QString &command, const QString &text, const QString &right,
                                                   int indent)
{
    const QString head = command + blank + text;
    const QString lead = blanks(indent);
    if (head.size() + right.size() < m_width - indent) {
        Append(lead + head + FormatR(right, m_width - indent - head.size()));
        return;
    }
    // With indent 2, a head of 26 and a value of 15 at width 40, 41 is not below 38, so the head
    // takes a padded line and the value follows. A head too long even alone is parted into command
    // and text.
    if (head.size() < m_width - indent) {
        Append(FormatL(lead + head, m_width));
    } else {
        Append(lead + command);
        Append(lead + text);
    }
    if (right.size() < m_width) {
        Append(FormatR(right, m_width));
        return;
    }
    const QStringList pieces = wrap(right, std::size_t(splitWidth(m_width)));
    // Only the first piece is set to the right edge; the others start at the left margin.
    for (int i = 0; i < pieces.size(); ++i)
        Append(i == 0 ? FormatR(pieces.at(i), m_width) : pieces.at(i));
}

void R7StringFormatter::AppFormatWrappedCentered(const QString &text)
{
    // A text of exactly the width needs no wrapping, as there is no second column to keep apart.
    // An empty text also goes this way and still makes a line, where wrap would give none.
    if (text.size() <= m_width) {
        AppFormatC(text);
        return;
    }
    for (const QString &piece : wrap(text, std::size_t(splitWidth(m_width))))
        AppFormatC(piece);
}

void R7StringFormatter::AppFormatWrappedRightAlign(const QString &left, const QString &right)
{
    if (left.size() + right.size() < m_width) {
        AppFormatW(left, right);
        return;
    }
    Append(FormatL(left, m_width));
    // The value is broken at words and each piece is set to the right edge. An empty value adds no
    // line below the label.
    for (const QString &piece : wrap(right, std::size_t(splitWidth(m_width))))
        Append(FormatR(piece, m_width));
}

void R7StringFormatter::AppFormatWIndentMultiline(const QString &left, const QString &right, int indent)
{
    const QString prefix = blanks(indent) + left;
    if (left.size() + right.size() + indent < m_width) {
        Append(prefix + FormatR(right, m_width - prefix.size()));
        return;
    }
    // A label that leaves no room for the value carries none; the whole value
    // follows on the indented lines.
    const int n = std::max(0, m_width - left.size() - indent - 1);
    // One column stays blank between label and value. At 40, with indent 2, a label of 10 and a
    // value of 60, n is 27: the first line is 12 + 28 columns and the other 33 characters follow
    // in one indented line.
    Append(prefix + FormatR(right.left(n), m_width - prefix.size()));
    for (const QString &piece : wrapSimple(right.mid(n), std::size_t(splitWidth(qint64(m_width) - indent))))
        appendPadded(piece, indent);
}

void R7StringFormatter::AppFormatIndentSecondMultiline(const QString &text, int indent)
{
    if (text.size() <= m_width) {
        Append(text);
        return;
    }
    const QStringList pieces = wrapSimple(text, std::size_t(splitWidth(m_width)));
    const QString lead = blanks(indent);
    // The indent is put in front after the cut and has no part in where the text breaks: 90
    // characters at 40 give pieces of 40, 40 and 10, the last two indented.
    for (int i = 0; i < pieces.size(); ++i)
        Append(i == 0 ? pieces.at(i) : lead + pieces.at(i));
}
