// Parses any bytes as a journal document file and calls every record getter at
// every catalogue index, under each journal layout and device flag mix; parse
// derives the document summary of every input.
// Input: byte 0 picks the layout, byte 1 the flag bits, byte 2 the virtual
// mark; the rest is the file.
#include "R7ProtMemFile.h"

#include <cstddef>
#include <cstdint>

namespace {

using Getter = void (*)(const R7ProtMemFile &, unsigned int);

// One line per getter.
const Getter kGetters[] = {
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x20(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.gett(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getm(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB7(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8E(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getZ(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x0A(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getH(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xC1(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xE0E1E2E3(i); },
    [](const R7ProtMemFile &f, unsigned int i) {
        // The width comes from the caller and not from the file bytes, so no mutation of the input
        // could vary it; the sweep covers a negative, a zero, small and large widths for each
        // index.
        for (int width : { -1, 0, 1, 3, 10, 700 })
            f.get0x8xG(i, width);
    },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x80(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x81(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x82(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x85(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x86eD3D2(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x87(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8f(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB5(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB6(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getT(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8A(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8x2(i, { 6, 70, 70, 70, 15, 15 }); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8x2(i, { 40, 13 }); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8C(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getF(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.geti(i); },
    [](const R7ProtMemFile &f, unsigned int i) {
        // The output array is new for each call, so no bytes left by one index can hide what the
        // next one does.
        QByteArray image;
        f.getI(i, image);
    },
    [](const R7ProtMemFile &f, unsigned int i) { f.getl(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xE4E5(i); },
    // sale documents
    [](const R7ProtMemFile &f, unsigned int i) { f.getA(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getD(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getJ(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getL(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getM(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getN(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getO(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getP(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getR(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getU(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getVQ(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getX(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getY(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.geta(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getb(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getc(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getd(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.geth(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getj(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getk(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getn(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getr(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.gets(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getu(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getv(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getw(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.getx(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.gety(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xA5(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xA7(i); },
    [](const R7ProtMemFile &f, unsigned int i) {
        // As with the width above, the length is a caller's argument that input bytes cannot
        // reach, so negative, zero and oversized values are tried on each record.
        for (int length : { -1, 0, 1, 627, 700 })
            f.get0xAx(i, length);
    },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB1(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB2(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB3(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xB4(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0x8Dg(i); },
    // fiscalisation, text chains
    [](const R7ProtMemFile &f, unsigned int i) { f.geto0xD1(i); },
    [](const R7ProtMemFile &f, unsigned int i) { f.get0xC0C2(i); },
};

} // namespace

// Getter results are dropped, so apart from the record count trap the verdict on an input is
// whether it crashes or trips a sanitizer. The device and the file are built anew on each call, so
// a failing input reproduces alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The three selector bytes must exist, and the check also keeps the unsigned size - 3 below
    // from wrapping. Exactly three bytes pass and parse as an empty file.
    if (size < 3)
        return 0;
    // The position in this table is the bit number in byte 1, so reordering it changes what saved
    // inputs mean.
    static const quint64 flagBits[] = { 0x4000, 0x8000, 0x1000000 };
    quint64 flags = 0;
    // Byte 1 = 5 has bits 0 and 2 set and gives 0x4000 | 0x1000000 = 0x1004000; bits 3 to 7 are
    // ignored.
    for (int bit = 0; bit < 3; ++bit) {
        if (data[1] & (1 << bit))
            flags |= flagBits[bit];
    }
    // The remainder keeps the layout in 0 to 3, so a byte of 7 selects 3.
    R7DeviceDescription device(flags, 1, data[0] % 4, 0, true, 1, QString(), QString(), 0);
    // Set before parse, which is handed the finished device.
    device.setIsVirtual(data[2] & 1);

    R7ProtMemFile file;
    // This QByteArray constructor copies the bytes, so the file does not depend on the fuzzer's
    // own buffer.
    file.parse(QByteArray(reinterpret_cast<const char *>(data) + 3, int(size - 3)), device);
    const unsigned int count = unsigned(file.catalog().size());
    // Each record needs at least six bytes, and the division rounds down: 20 file bytes allow 3
    // records, 5 bytes allow none. The trap does not depend on NDEBUG as an assert would.
    if (count > (size - 3) / 6)
        __builtin_trap(); // more records than headers could fit

    // Getters are called whatever the type of the record at the index, so each one also meets
    // records meant for the others.
    for (const Getter getter : kGetters) {
        // Runs two indexes past the last record: with 3 records, 3 and 4 are out of range. An
        // empty catalogue still gets 0 and 1.
        for (unsigned int i = 0; i <= count + 1; ++i)
            getter(file, i);
        // The largest index turns into -1 if narrowed to int and into 0 if one is added, which
        // catches bounds checks that do either.
        getter(file, 0xFFFFFFFFu);
    }
    // Takes no index, so it runs once per file, outside the getter loop.
    file.getFiscalization();
    // Any JSON, however broken, gives a warning and an empty text.
    file.getFwHashFromFiscalization();
    return 0;
}
