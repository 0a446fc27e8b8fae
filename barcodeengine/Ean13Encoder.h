#pragma once

#include <array>

namespace r7barcode {

// EAN-13: twelve given digits and the computed check digit as 113 module
// values (1 = bar), nine quiet modules included on each side.

constexpr int kEan13Modules = 113;
constexpr int kEan13QuietModules = 9;

enum class Ean13Set { A, B, C };

// The seven modules of a digit 0 to 9 in one number set. Only set A is a
// table; set C is its complement and set B is set C reversed.
std::array<unsigned char, 7> ean13DigitPattern(Ean13Set set, int digit);

// The parity row of a leading digit: the sets of the digits in positions 3 to
// 7, as five letters 'A' or 'B'.
const char *ean13ParityRow(int leadingDigit);

// The check digit of twelve digit values.
int ean13CheckDigit(const std::array<int, 12> &digits);

// Clears the kEan13Modules values of `modules`, then fills them from the first
// twelve characters of the 0-terminated text. Returns 0, or -1 (modules left
// all 0) when one of them is not a digit 0 to 9; characters after the twelfth
// are ignored, and a shorter text is rejected at its terminator.
int ean13Modules(const char *text, unsigned char *modules);

} // namespace r7barcode
