#pragma once

#include "Pdf417Encoder.h"

// Checks of a PDF417 symbol that do not depend on how it was encoded; shared
// by the tests and the fuzz target.
namespace barcodetest {

// The symbol's data and check codewords, read as a polynomial with the first
// codeword highest, vanish at 3^1 ... 3^k mod 929 (k check words).
inline bool pdf417ZeroSyndromes(const r7barcode::Pdf417Params &p)
{
    const int n = p.rows * p.columns;
    int root = 1;
    for (int i = 1; i <= (2 << p.errorLevel); ++i) {
        root = root * 3 % r7barcode::kPdf417Prime;
        long long value = 0;
        for (int k = 0; k < n; ++k)
            value = (value * root + p.codewords[size_t(k)]) % r7barcode::kPdf417Prime;
        if (value != 0)
            return false;
    }
    return true;
}

} // namespace barcodetest
