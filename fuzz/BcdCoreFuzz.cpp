// Amounts reach the BCD core straight from device files. Every operation must
// return and stay in bounds for any bytes; with valid digits it must also agree
// with plain integer arithmetic.
//
// Input: operation, flags, digit count or exponent, text buffer size, then up to
// 12 bytes of each operand (missing bytes are zero).
#include "BcdOracle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t in[4 + 24] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);

    bcdoracle::Case c;
    c.op = bcdoracle::Op(in[0] % int(bcdoracle::Op::Count));
    c.wide = in[1] & 0x01;
    c.round = in[1] & 0x02;
    c.remainder = in[1] & 0x04;
    c.nullB = in[1] & 0x08;
    c.groupSep = (in[1] & 0x10) ? ' ' : 0;
    c.k = int(in[2] % 32) - 4; // -4..27: beyond both widths on either side
    c.outSize = in[3] % (kBcdTextMax + 1);
    std::memcpy(c.a, in + 4, 12);
    std::memcpy(c.b, in + 16, 12);

    const std::string err = bcdoracle::run(c, true);
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n%s\n", bcdoracle::describe(c).c_str(), err.c_str());
        std::abort();
    }
    return 0;
}
