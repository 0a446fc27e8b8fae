#pragma once

#include "R7BarcodeEngine.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

// Shared pieces of the barcode benchmarks.
namespace barcodebench {

// Receipt-like text: letters, digits, punctuation and Polish characters.
inline QByteArray receiptText(int length)
{
    static const QByteArray pattern("Paragon fiskalny nr 0001/2024 Suma PLN 123,45; NIP 5260001246 \xc5\xbc\xc3\xb3\xc5\x82w ");
    QByteArray text;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    return text;
}

// The whole engine call; reports barcodes per second and bytes per second.
inline void engineCall(benchmark::State &state, R7BarcodeEngineDescription description, int size)
{
    const R7BarcodeEngineDescription original = description;
    QImage image;
    for (auto _ : state) {
        description = original;
        const bool ok = R7BarcodeEngine().GetBarcodeImage(description, image, size);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * original.data.size());
    state.counters["pixels"] = double(image.width()) * image.height();
}

// The floor of an engine call: a white ARGB32 image of the size it draws.
inline void whiteImageFloor(benchmark::State &state, R7BarcodeEngineDescription description, int size)
{
    QImage drawn;
    R7BarcodeEngine().GetBarcodeImage(description, drawn, size);
    for (auto _ : state) {
        QImage image(drawn.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = double(drawn.width()) * drawn.height();
}

} // namespace barcodebench
