#pragma once

#include "r7kengine_export.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QVector>

class QGraphicsItem;
class QGraphicsTextItem;
class QRegularExpression;
class R7StringFormatter;

// Printed journal lines carry the print head's codes inline (ESC plus a letter,
// '&' plus a letter) and many records carry a word of print attributes. These
// functions turn such a line into one formatted text item beside its plain
// form, and strip or extract the markup for the text-only outputs.
//
// Journal text is never markup for Qt: it goes into documents only through
// QTextCursor::insertText, so '<', '&' and friends print as they stand.
//
// Items are created without a parent or scene and appended to the caller's
// list, which owns them from then on. Fonts and text layout need a
// QGuiApplication; the functions keep no state, so any thread that owns its
// items may call them.
namespace R7DocumentMarkup {

// A marked-up line whose every character has one format, as
// renderMarkupLine lays it out.
struct MarkedLine
{
    QTextCharFormat format;
    double textWidth = -1; // the fixed width, else -1
    bool centred = false;  // the block centred in the fixed width
    bool wrapAnywhere = true;

    bool operator==(const MarkedLine &other) const
    {
        return format == other.format && textWidth == other.textWidth && centred == other.centred
            && wrapAnywhere == other.wrapAnywhere;
    }
};

// What a renderer lends these functions so that one document after another
// costs less; every answer is exactly what the plain functions give.
class R7KENGINE_EXPORT ItemSource
{
public:
    virtual ~ItemSource();
    // An item drawing one plain line as makeTextItem's text item would.
    virtual QGraphicsItem *lineItem(const QString &text, const QTextCharFormat &format, double scale) = 0;
    // An item drawing text as makeMarkedTextItem's text item would, or null
    // where that is not proven (the text item is made then).
    virtual QGraphicsItem *markedLineItem(const QString &text, const MarkedLine &line, double scale) = 0;
    // fixedLineWidth(format, columns).
    virtual double lineWidth(const QTextCharFormat &format, int columns) = 0;
};

// The print head's states: values of the flag sets, with the ESC and '&' codes
// that toggle them.
enum Flag : int {
    Wide = 1,         // ESC W, &w: Monoid Tight, stretch base 200
    Tall = 2,         // ESC H, &h, &H: size x2 (x5 with ExtraTall)
    Underline = 4,    // ESC _, &u
    Italic = 8,       // ESC 4, &i
    Bold = 16,        // ESC B, &b: weight 75, stretch base 200
    Negative = 32,    // ESC N, &N: white on black
    Centred = 64,     // &c (sets only)
    ExtraTall = 128,  // ESC d, &H: size x3 (x5 with Tall)
    Emphasised = 256, // ESC b: weight 75
    Expanded = 512,   // ESC E: letter spacing 130 %, stretch base 200
    Small = 1024,     // ESC e: size x0.65
    DropUnknownCodes = 0x1000000, // unknown '&' codes are dropped instead of printed
};

// Device flag: &H toggles only ExtraTall, not Tall.
constexpr quint64 kDeviceFlagHOnlyExtraTall = 0x400000;

// The markup of a printed line: ESC and any character but a line feed, or '&'
// and anything but '&'.
R7KENGINE_EXPORT QString markupPattern();

// One printed line to a text item (returns true) or, when the line has no code,
// no flag and no fixed width, to the formatter unchanged (returns false).
// Pending formatter lines are flushed first so the order is kept. The plain
// text goes to lines (several visual lines joined with "\n").
//   fixedWidth: the item is laid out at the formatter's width in "W"s;
//   centreItem: marks the item for centring; raw: codes are printed, not
//   walked; literalDigitCodes: "&<digit>" is printed instead of dropped;
//   keepWordWrap: Qt wraps at words (otherwise anywhere).
// The flushed lines' items and the fixed width come from source, if any.
R7KENGINE_EXPORT bool renderMarkupLine(QList<QGraphicsItem *> &items, QString line, R7StringFormatter &formatter,
                                       QTextCharFormat base, double pointSize, QStringList &lines, QSet<int> flags,
                                       double scale, quint64 deviceFlags, const QRegularExpression &markup,
                                       bool fixedWidth, bool centreItem, bool raw, bool literalDigitCodes,
                                       bool keepWordWrap, ItemSource *source = nullptr);

// A new text item holding text in format, its block at 90 % line height, at scale.
R7KENGINE_EXPORT QGraphicsTextItem *makeTextItem(const QString &text, const QTextCharFormat &format, double scale);

// The text item renderMarkupLine makes of a line that is text in one format
// (without the item keys it sets), at scale.
R7KENGINE_EXPORT QGraphicsTextItem *makeMarkedTextItem(const QString &text, const MarkedLine &line, double scale);

// A record's print-attribute word (low 16 bits) as a flag set.
R7KENGINE_EXPORT QSet<int> attributesToFlags(quint32 attributes);

// The formatter's lines to lines and, one item per line in format (from
// source, if any), to items; then the formatter is cleared.
R7KENGINE_EXPORT void flushFormatter(QList<QGraphicsItem *> &items, R7StringFormatter &formatter, QStringList &lines,
                                     const QTextCharFormat &format, double scale, ItemSource *source = nullptr);

// The width a fixed-width item gets: "W" repeated columns times in format, in
// a block of 90 % line height, as a text item lays it out.
R7KENGINE_EXPORT double fixedLineWidth(const QTextCharFormat &format, int columns);

// The line without '&' codes whose letter is in letters and without ESC pairs.
// "&&" becomes "&" in journal layout 0 and stays elsewhere; an '&' at the end
// stays; an ESC at the end goes alone. One pass: the result is never longer.
R7KENGINE_EXPORT QString undecorate(const QString &line, const QSet<QChar> &letters, quint32 journalLayout,
                                    int *removals = nullptr);

// The texts between "&1" ... "&7" pairs (greedy), without field markup and
// trimmed; seven entries, empty where a pair is missing.
R7KENGINE_EXPORT QVector<QString> extractFields(const QString &text);
// Removes "&c", "&b", "&h", "&u", "&i", "&N", "&w", "&s", then "&&" -> "&".
R7KENGINE_EXPORT QString stripFieldMarkup(const QString &text);

} // namespace R7DocumentMarkup
