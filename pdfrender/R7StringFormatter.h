#pragma once

#include "r7pdfrender_export.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <string>
#include <vector>

class QRegularExpression;

// The fixed-width text builder every text report writes into: a list of lines
// of a nominal width (40, a receipt printer's line) and operations that append
// lines already laid out (centred, justified, label and value, indented,
// wrapped, separators).
//
// Nothing is ever cut to the width: a text that cannot fit makes a longer
// line. Lengths are QString lengths (UTF-16 units); a printer escape counts one.
//
// The two counters are bookkeeping kept beside the list, not derived from it:
// the reports use them for their own line statistics, so separators, joins and
// uncounted appends change them exactly as documented per operation.
//
// A formatter belongs to one thread at a time; the static operations touch no
// shared state. Every operation returns for any text and any width: splitting
// widths below 1 are used as 1, so no caller can make a wrapping loop endless.
class R7PDFRENDER_EXPORT R7StringFormatter
{
public:
    R7StringFormatter();
    R7StringFormatter(const R7StringFormatter &other);
    R7StringFormatter &operator=(const R7StringFormatter &other);
    ~R7StringFormatter();

    // State and counters.
    const QStringList &lines() const { return m_lines; }
    int width() const { return m_width; }
    // Lines already stored keep the layout they were made with.
    void setWidth(int width) { m_width = width; }
    bool isWide() const { return m_width != 40; }
    int allCount() const { return m_allCount; }
    int nonCount() const { return m_nonCount; }
    void setAllCount(int value) { m_allCount = value; }
    void setNonCount(int value) { m_nonCount = value; }
    void IncrementCount(long n);
    // Adds the other's counters, not its number of lines.
    void IncrementCount(const R7StringFormatter &other);
    void RestartCounting();
    void Clear();
    // Appends all lines behind what the list already holds.
    void CopyOut(QStringList &out) const;

    // Appending and joining.
    // Splits at every "\n", keeping empty parts ("a\n" gives "a" and "").
    void Append(const QString &text, bool count = true);
    // n lines of one blank each.
    void AppendEmpty(int n);
    // Counts in allCount only; unless forced, never twice in a row.
    void AppendSeparator(bool force = false);
    // A separator at the seam is kept once; this formatter takes the other's width.
    void Append(const R7StringFormatter &other, bool count = true);
    void Prepend(const R7StringFormatter &other, bool count = true);

    // Single-line formatted appends (a "\n" inside still splits).
    void AppFormatC(const QString &text);
    void AppFormatW(const QString &left, const QString &right);
    void AppFormatWIndent(const QString &left, const QString &right, int indent);

    // Wrapping layouts.
    void AppendWrapped(const QString &text, int w, int indent, bool words);
    void AppFormatWFirstWrap(const QString &left, const QString &right, bool noBlank);
    void AppFormatWRightWrap(const QString &left, const QString &right);
    void AppFormatWRightWrapCommand(const QString &command, const QString &text, const QString &right, int indent);
    void AppFormatWrappedCentered(const QString &text);
    void AppFormatWrappedRightAlign(const QString &left, const QString &right);
    void AppFormatWIndentMultiline(const QString &left, const QString &right, int indent);
    void AppFormatIndentSecondMultiline(const QString &text, int indent);

    // Pure text operations; the pad character is the blank, nothing is cut.
    static QString FormatL(const QString &text, int w);
    static QString FormatR(const QString &text, int w);
    // Pads on the left only: the odd spare column falls to the right, unfilled.
    static QString FormatC(const QString &text, int w);
    static QString FormatW(const QString &left, const QString &right, int w);
    // An empty pattern gives an empty text.
    static QString GetSeparator(int w, const QString &pattern);
    static void PrintSeparator(QStringList &list, int w);
    // One blank after every character from position from on.
    static QString MakeItTwice(QString text, int from);
    static QString nBSP(QString text);
    // The line holds the printer's double-width code (ESC "!").
    static bool isLongLine(const QString &line);
    static std::vector<std::string> asStdVector(const QVector<QString> &texts);
    // Printer codes removed, double-width text spread; one line per input line.
    static QStringList quickViewFormat(const QStringList &lines);

    // Splitting; a width below 1 is used as 1.
    static QStringList wrap(QString text, std::size_t w);
    static QStringList wrapSimple(QString text, std::size_t w);
    static QStringList wrapRightAligned(const QString &text, int w);
    static QStringList wrappedMultiline(const QString &left, const QString &right, int w);

    // Queries.
    bool isSeparator(const QString &line) const;
    long GetLinesCount(QStringList &list) const;
    long GetLinesCount() const;
    static bool LineMatches(const QRegularExpression &expression, const QString &line);
    // Case-insensitive; an invalid pattern is logged and matches nothing.
    static bool LineMatches(const QString &pattern, const QString &line);
    // One of the last n lines (all when n is 0) reads "ANULOWANY", spread or not.
    bool haveCancelledLine(int n) const;

private:
    QString separatorLine() const;
    void appendPadded(const QString &piece, int indent);
    void stripTrailingSeparatorIf(const R7StringFormatter &other);
    void stripLeadingSeparatorIf(const R7StringFormatter &other);

    QStringList m_lines;
    int m_allCount = 0;
    int m_nonCount = 0;
    int m_width = 40;
};
