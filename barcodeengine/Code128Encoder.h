#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace r7barcode {

// Code 128 in sets B and C (set A is never used). Runs of four or more digits
// go to set C; everything else is set B, where a character outside printable
// ASCII (a control character, or any letter with a diacritic) becomes a space.

constexpr int kCode128MaxChars = 100;
constexpr int kCode128StartB = 104;
constexpr int kCode128StartC = 105;
constexpr int kCode128CodeB = 100;
constexpr int kCode128CodeC = 99;
constexpr int kCode128Stop = 106;

// Symbol values: start, data, check, stop. Empty when the text is empty or
// longer than kCode128MaxChars characters.
QVector<int> code128Symbols(const QString &text);

// The bar and space widths of one symbol value as digits, bar first; the empty
// string for a value outside 0 to 106.
const char *code128Pattern(int value);

// Element widths in modules of the whole symbol, bar first; empty exactly when
// code128Symbols is.
QList<int> code128Widths(const QString &text);

} // namespace r7barcode
