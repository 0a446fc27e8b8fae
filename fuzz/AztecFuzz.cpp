// The Aztec entry function driven directly with any parameters and up to
// 70 000 bytes, null pointers included. Every call ends with a result code;
// a symbol has a side of the table and a data-word count its field holds.
#include "AztecEncoder.h"
#include "BarcodeFuzzInput.h"

#include <algorithm>

using namespace r7barcode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BarcodeFuzzInput in(data, size);
    AztecParams params;
    params.flags = static_cast<unsigned char>(in.byte());
    params.readerInit = static_cast<unsigned char>(in.byte());
    params.sizeSelector = static_cast<unsigned char>(in.byte());
    params.percentage = static_cast<unsigned char>(in.byte());
    const unsigned mode = in.byte();
    const bool noResult = mode & 1;
    const bool nullData = mode & 2;
    const bool noParams = mode & 4;
    const size_t length = std::min<size_t>(in.restSize(), 70000);
    const unsigned char *bytes = nullData ? nullptr : in.rest();
    const AztecParams *p = noParams ? nullptr : &params;

    AztecSymbol *symbol = nullptr;
    const int code = aztecEncode(noResult ? nullptr : &symbol, bytes, length, p);
    BARCODE_FUZZ_CHECK(code >= AztecOk && code <= AztecTooMuchInputData);
    BARCODE_FUZZ_CHECK((code == AztecOk) == (symbol != nullptr));
    if (noResult)
        BARCODE_FUZZ_CHECK(code == AztecInvalidParameter);
    if (code == AztecOk) {
        const AztecPlan plan = aztecPlan(bytes, length, p);
        BARCODE_FUZZ_CHECK(plan.code == AztecOk);
        const AztecRow &row = aztecRow(plan.row);
        BARCODE_FUZZ_CHECK(symbol->width == size_t(row.side) && symbol->height == size_t(row.side));
        BARCODE_FUZZ_CHECK(plan.dataWords >= 1 && plan.dataWords <= (row.compact ? 64 : 2048));
        BARCODE_FUZZ_CHECK(plan.dataWords + 3 <= row.codewords);
    }
    aztecRelease(symbol);
    return 0;
}
