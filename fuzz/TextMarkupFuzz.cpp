// Printed-line markup on any text: the first byte chooses the switches, the
// rest is the line (Latin-1, so ESC, '&', digits and line breaks come through
// as they are). Checks: undecorating never lengthens a line, and stripping
// field markup is idempotent on texts without "&&".
#include "DocumentFuzzSupport.h"
#include "R7DocumentMarkup.h"
#include "R7StringFormatter.h"

#include <QGraphicsItem>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

// libFuzzer calls this once before the first input, so the application's start is not part of an
// input's run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    documentfuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Repeated because the main() in ReplayMain.cpp calls just this entry point and not
    // LLVMFuzzerInitialize.
    documentfuzz::ensureApplication();
    // One byte is needed for the switches; the upper limit keeps a single run short.
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t switches = data[0];
    const QString line = QString::fromLatin1(reinterpret_cast<const char *>(data + 1), int(size - 1));
    // Static, so the pattern is compiled once and not for each input.
    static const QRegularExpression markup(R7DocumentMarkup::markupPattern(),
                                           QRegularExpression::ExtendedPatternSyntaxOption);

    QTextCharFormat base;
    base.setFontFamily((switches & 0x80) ? QStringLiteral("Monoid") : QStringLiteral("Liberation Mono"));
    base.setFontPointSize(8);
    QList<QGraphicsItem *> items;
    QStringList lines;
    R7StringFormatter formatter;
    // Bit 0x40 sets the width and also the 0x400000 argument of renderMarkupLine below, so the two
    // change together.
    formatter.setWidth((switches & 0x40) ? 56 : 40);
    QSet<int> flags;
    // The flags derive from the input's length in unsigned arithmetic that wraps, so the same
    // input repeats the same set. Without bit 0x20 the set stays empty.
    if (switches & 0x20)
        flags = R7DocumentMarkup::attributesToFlags(uint(size) * 2654435761u);
    // The five low bits become the last five arguments: 0x43 turns on the first two, with width 56
    // from bit 0x40.
    R7DocumentMarkup::renderMarkupLine(items, line, formatter, base, 8.0, lines, flags, 1.0,
                                       (switches & 0x40) ? 0x400000 : 0, markup, switches & 1, switches & 2,
                                       switches & 4, switches & 8, switches & 16);
    // The items were put in a plain list and belong to no scene here, so they are deleted by hand.
    qDeleteAll(items);

    const QSet<QChar> letters{QLatin1Char('c'), QLatin1Char('h'), QLatin1Char('b'), QLatin1Char('u'), QLatin1Char('i'),
                              QLatin1Char('w'), QLatin1Char('N'), QLatin1Char('I'), QLatin1Char('H'), QLatin1Char('^')};
    for (quint32 layout : {0u, 2u}) {
        if (R7DocumentMarkup::undecorate(line, letters, layout).size() > line.size())
            std::abort();
    }
    const QVector<QString> fields = R7DocumentMarkup::extractFields(line);
    // Seven fields are expected whatever the line holds, an empty line included.
    if (fields.size() != 7)
        std::abort();
    if (!line.contains(QLatin1String("&&"))) {
        const QString once = R7DocumentMarkup::stripFieldMarkup(line);
        if (R7DocumentMarkup::stripFieldMarkup(once) != once)
            std::abort();
    }
    return 0;
}
