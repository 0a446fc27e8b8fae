// Aztec, QR Code and Data Matrix: the encoder alone (the library's own for
// Aztec, qrcodegen and libdmtx for the others) and the engine at scale 1 and
// 4, by data length; and the refusal of an oversized request.
#include "AztecEncoder.h"
#include "BarcodeBenchSupport.h"

#include <dmtx.h>
#include <qrcodegen.hpp>

#include <vector>

namespace {

using namespace barcodebench;

// The engine, floor and refusal benchmarks build their requests here, so rows with the same
// arguments ask for the same symbol.
R7BarcodeEngineDescription matrix(int kind, int bytes, int eccLevel, int scale)
{
    R7BarcodeEngineDescription d;
    d.kind = kind;
    d.data = receiptText(bytes);
    d.eccLevel = eccLevel;
    d.scale = scale;
    return d;
}

void aztecArgs(benchmark::internal::Benchmark *b)
{
    // The names follow the order in which the benchmarks read state.range(0), (1) and (2); a
    // reordering has to be made in both places.
    b->ArgNames({"bytes", "level", "scale"});
    for (int scale : {1, 4}) {
        for (int bytes : {20, 100, 200, 1000}) {
            for (int level : {0, 3})
                b->Args({bytes, level, scale});
        }
        // The longest text runs at level 0 alone, so each scale gives 4 x 2 + 1 = 9 rows.
        b->Args({2000, 0, scale});
    }
}

void lengthArgs(benchmark::internal::Benchmark *b)
{
    // The level is fixed at 0 but keeps its slot, so that scale stays state.range(2) as in
    // aztecArgs.
    b->ArgNames({"bytes", "level", "scale"});
    for (int scale : {1, 4}) {
        for (int bytes : {20, 100, 200, 1000})
            b->Args({bytes, 0, scale});
    }
}

void aztecEncoder(benchmark::State &state)
{
    const QByteArray data = receiptText(int(state.range(0)));
    r7barcode::AztecParams params;
    params.flags = r7barcode::AztecUseSizeSelector | r7barcode::AztecUsePercentage;
    // Maps the level argument to the encoder's percentage: 3 becomes 50, and 0, the other value
    // aztecArgs passes, becomes 10. The scale argument is not read here, so rows that differ in
    // scale alone repeat the same work.
    params.percentage = state.range(1) == 3 ? 50 : 10;
    for (auto _ : state) {
        r7barcode::AztecSymbol *symbol = nullptr;
        r7barcode::aztecEncode(&symbol, reinterpret_cast<const unsigned char *>(data.constData()),
                               size_t(data.size()), &params);
        benchmark::DoNotOptimize(symbol);
        // The release belongs to the timed loop: a new symbol comes from every pass, and without
        // it memory would grow with the iteration count.
        r7barcode::aztecRelease(symbol);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(aztecEncoder)->Apply(aztecArgs);

void qrEncoder(benchmark::State &state)
{
    const QByteArray data = receiptText(int(state.range(0)));
    for (auto _ : state) {
        // encodeText reads up to the terminating zero, which QByteArray's constData() supplies.
        // LOW is the lowest level asked for; the library may raise it where the symbol does not
        // get larger.
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(data.constData(), qrcodegen::QrCode::Ecc::LOW);
        benchmark::DoNotOptimize(qr.getSize());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(qrEncoder)->Apply(lengthArgs);

void dataMatrixEncoder(benchmark::State &state)
{
    const QByteArray data = receiptText(int(state.range(0)));
    // libdmtx takes a pointer to non-const bytes, hence this copy, made once outside the timing.
    std::vector<unsigned char> bytes(data.begin(), data.end());
    for (auto _ : state) {
        DmtxEncode *encoder = dmtxEncodeCreate();
        dmtxEncodeSetProp(encoder, DmtxPropScheme, DmtxSchemeAutoBest);
        // Scale counts here, unlike in the other two encoders: libdmtx draws its image while
        // encoding, and modules of 4 x 4 pixels mean 16 times the pixels of scale 1.
        dmtxEncodeSetProp(encoder, DmtxPropModuleSize, int(state.range(2)));
        benchmark::DoNotOptimize(dmtxEncodeDataMatrix(encoder, int(bytes.size()), bytes.data()));
        dmtxEncodeDestroy(&encoder);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(dataMatrixEncoder)->Apply(lengthArgs);

// The kind is a template argument because a benchmark function receives the state alone; it also
// shows in the name of the row.
template <int Kind> void matrixEngine(benchmark::State &state)
{
    engineCall(state, matrix(Kind, int(state.range(0)), int(state.range(1)), int(state.range(2))), 72);
}
template <int Kind> void matrixFloor(benchmark::State &state)
{
    // Passes the same description and the same 72 as matrixEngine, so a floor row can be set
    // against the engine row with equal arguments.
    whiteImageFloor(state, matrix(Kind, int(state.range(0)), int(state.range(1)), int(state.range(2))), 72);
}
BENCHMARK_TEMPLATE(matrixEngine, R7BarcodeEngineDescription::bcAztec)->Apply(aztecArgs);
BENCHMARK_TEMPLATE(matrixFloor, R7BarcodeEngineDescription::bcAztec)->Apply(aztecArgs);
BENCHMARK_TEMPLATE(matrixEngine, R7BarcodeEngineDescription::bcQRCode)->Apply(lengthArgs);
BENCHMARK_TEMPLATE(matrixFloor, R7BarcodeEngineDescription::bcQRCode)->Apply(lengthArgs);
BENCHMARK_TEMPLATE(matrixEngine, R7BarcodeEngineDescription::bcDataMatrix)->Apply(lengthArgs);
BENCHMARK_TEMPLATE(matrixFloor, R7BarcodeEngineDescription::bcDataMatrix)->Apply(lengthArgs);

// Scale 255 passes the limit for every kind: refused before any image exists.
template <int Kind> void matrixRefusedScale255(benchmark::State &state)
{
    // Reads no state.range, which is why the registrations below carry no argument list.
    engineCall(state, matrix(Kind, 100, 0, 255), 72);
}
BENCHMARK_TEMPLATE(matrixRefusedScale255, R7BarcodeEngineDescription::bcAztec);
BENCHMARK_TEMPLATE(matrixRefusedScale255, R7BarcodeEngineDescription::bcQRCode);
BENCHMARK_TEMPLATE(matrixRefusedScale255, R7BarcodeEngineDescription::bcDataMatrix);

} // namespace
