// The PDF417 encoder record driven directly: any option set, geometry, error
// level and ratio, with text or raw codewords. A symbol that is made must have
// the promised shape and correct check words; everything else is error 1 or 2.
#include "BarcodeFuzzInput.h"
#include "Pdf417Checks.h"
#include "Pdf417Encoder.h"

#include <algorithm>

using namespace r7barcode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BarcodeFuzzInput in(data, size);
    // Bit k of the flags byte switches on entry k: 0x05 gives the fixed rectangle and fixed rows.
    // Reordering the table changes what existing inputs mean.
    static const int kOptionBits[] = {Pdf417FixedRectangle, Pdf417FixedColumns, Pdf417FixedRows,
                                      Pdf417UseErrorLevel,  Pdf417RawCodewords, Pdf417InvertBitmap};
    const unsigned flags = in.byte();
    Pdf417Params p;
    pdf417Init(p);
    for (int k = 0; k < 6; ++k) {
        if (flags & (1u << k))
            p.options |= kOptionBits[k];
    }
    const bool countMismatch = flags & 0x40;
    // The limits passed reach beyond the 1 to 30 columns and 3 to 90 rows checked below, so
    // refusals are exercised too.
    p.columns = in.inRange(-5, 106, in.byte());
    p.rows = in.inRange(-5, 106, in.byte());
    p.errorLevel = in.inRange(-3, 16, in.byte());
    // Zero gives a ratio of -1.0 and 65535 gives 64.535, so negative and zero ratios occur.
    p.aspectRatio = float(in.u16()) / 1000.0f - 1.0f;
    p.rowHeight = float(in.u16()) / 100.0f - 5.0f;

    if (p.options & Pdf417RawCodewords) {
        const int count = int(std::min<size_t>(in.restSize() / 2, kPdf417MaxSymbolCodewords));
        // Values run from 0 to 999, while PDF417 codewords end at 928, so some are out of range.
        for (int k = 0; k < count; ++k)
            p.codewords[size_t(k)] = int(in.u16() % 1000);
        p.codewordCount = count;
        // The first codeword states the count. It is corrected here unless flag 0x40 asks for a
        // mismatch; with no codewords there is nothing to correct.
        if (!countMismatch && count > 0)
            p.codewords[0] = count;
    } else {
        // The text points into the fuzz input without a copy and has no terminator, so textLength
        // is its sole limit.
        p.text = reinterpret_cast<const char *>(in.rest());
        p.textLength = int(std::min<size_t>(in.restSize(), 70000));
    }

    pdf417Encode(p);
    BARCODE_FUZZ_CHECK(p.error >= Pdf417Ok && p.error <= Pdf417InvalidParameters);
    if (p.error != Pdf417Ok) {
        BARCODE_FUZZ_CHECK(p.bits.empty());
        return 0;
    }
    BARCODE_FUZZ_CHECK(p.columns >= 1 && p.columns <= 30);
    BARCODE_FUZZ_CHECK(p.rows >= 3 && p.rows <= 90);
    BARCODE_FUZZ_CHECK(p.rows * p.columns <= kPdf417MaxSymbolCodewords);
    BARCODE_FUZZ_CHECK(p.bitColumns == 17 * p.columns + 69);
    // Rows are padded to whole bytes: one column gives 86 bits, (86 - 1) / 8 + 1 = 11 bytes, so
    // three rows take 33.
    BARCODE_FUZZ_CHECK(p.bitLength == p.rows * ((p.bitColumns - 1) / 8 + 1));
    BARCODE_FUZZ_CHECK(int(p.bits.size()) == p.bitLength);
    BARCODE_FUZZ_CHECK(p.codewords[0] == p.codewordCount);
    BARCODE_FUZZ_CHECK(p.errorLevel >= 0 && p.errorLevel <= kPdf417MaxErrorLevel);
    // Data and check words fill the grid exactly: level 2 adds 2 << 2 = 8 words, so 6 rows of 4
    // columns leave 16 for codewordCount.
    BARCODE_FUZZ_CHECK(p.codewordCount + (2 << p.errorLevel) == p.rows * p.columns);
    BARCODE_FUZZ_CHECK(barcodetest::pdf417ZeroSyndromes(p));
    pdf417Release(p);
    BARCODE_FUZZ_CHECK(p.bits.empty() && p.bitLength == 0);
    return 0;
}
