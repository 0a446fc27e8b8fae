#include "R7BarcodeEngine.h"

#include "AztecEncoder.h"
#include "BarcodeImage.h"

#include <QImage>

#include <dmtx.h>
#include <qrcodegen.hpp>

#include <algorithm>
#include <memory>
#include <vector>

using namespace r7barcode;

namespace {

// Aztec percentages of error correction by the request's level.
int aztecPercentage(int eccLevel)
{
    switch (eccLevel) {
    case 1: return 23;
    case 2: return 36;
    case 3: return 50;
    default: return 10;
    }
}

qrcodegen::QrCode::Ecc qrLevel(int eccLevel)
{
    switch (eccLevel) {
    case 1: return qrcodegen::QrCode::Ecc::MEDIUM;
    case 2: return qrcodegen::QrCode::Ecc::QUARTILE;
    case 3: return qrcodegen::QrCode::Ecc::HIGH;
    default: return qrcodegen::QrCode::Ecc::LOW;
    }
}

// Draws a square module grid at `s` pixels per module: one pixel row per
// module row, copied to the module's other pixel rows. `dark(column, row)`
// answers for the module drawn at that place of the image.
template <typename Dark> QImage drawModules(int modules, int s, Dark dark)
{
    QImage image = newWhiteImage(qint64(modules) * s, qint64(modules) * s);
    if (image.isNull())
        return image;
    for (int row = 0; row < modules; ++row) {
        QRgb *line = pixelRow(image, row * s);
        for (int column = 0; column < modules; ++column) {
            if (dark(column, row))
                std::fill(line + column * s, line + (column + 1) * s, kBlackPixel);
        }
        repeatRow(image, row * s, s - 1);
    }
    return image;
}

using AztecSymbolPtr = std::unique_ptr<AztecSymbol, decltype(&aztecRelease)>;
using DmtxEncodePtr = std::unique_ptr<DmtxEncode, void (*)(DmtxEncode *)>;

void destroyEncoder(DmtxEncode *encoder)
{
    dmtxEncodeDestroy(&encoder);
}

// Data Matrix needs no more: 3116 digits fill the largest symbol, and longer
// data would only keep the library's scheme optimiser busy before it fails.
constexpr int kDataMatrixMaxInput = 3116;
constexpr int kDataMatrixMargin = 10; // pixels, the library's default

// A libdmtx encoding at a module size; null when the library fails.
DmtxEncodePtr dataMatrixEncoding(const QByteArray &data, int moduleSize)
{
    DmtxEncodePtr encoder(dmtxEncodeCreate(), destroyEncoder);
    if (!encoder)
        return encoder;
    // The library takes a non-const pointer; it gets a copy of its own.
    std::vector<unsigned char> bytes(data.begin(), data.end());
    if (dmtxEncodeSetProp(encoder.get(), DmtxPropScheme, DmtxSchemeAutoBest) != DmtxPass
        || dmtxEncodeSetProp(encoder.get(), DmtxPropModuleSize, moduleSize) != DmtxPass
        || dmtxEncodeDataMatrix(encoder.get(), int(bytes.size()), bytes.data()) != DmtxPass || !encoder->image) {
        encoder.reset();
    }
    return encoder;
}

} // namespace

bool R7BarcodeEngine::GetBarcodeImageAztec(R7BarcodeEngineDescription &description, QImage &image)
{
    if (description.data.isEmpty())
        return false;
    AztecParams params;
    params.flags = AztecUseSizeSelector | AztecUsePercentage;
    params.sizeSelector = 0;
    params.percentage = static_cast<unsigned char>(aztecPercentage(description.eccLevel));
    const auto *bytes = reinterpret_cast<const unsigned char *>(description.data.constData());
    const size_t length = size_t(description.data.size());

    // The symbol's side is known from the plan: refuse before encoding.
    const int s = std::max(1, description.scale);
    const AztecPlan plan = aztecPlan(bytes, length, &params);
    if (plan.code != AztecOk || !imageSideFits(qint64(aztecRow(plan.row).side) * s, qint64(aztecRow(plan.row).side) * s))
        return false;

    AztecSymbol *encoded = nullptr;
    if (aztecEncode(&encoded, bytes, length, &params) != AztecOk)
        return false;
    const AztecSymbolPtr symbol(encoded, aztecRelease);
    const int side = int(symbol->width);
    // Drawn mirrored left to right: with the encoder's top-to-bottom mirror
    // that is the standard symbol turned by 180 degrees.
    QImage drawn = drawModules(side, s, [&](int column, int row) {
        return symbol->modules[size_t(row) * symbol->width + size_t(side - 1 - column)] != 0;
    });
    if (drawn.isNull())
        return false;
    image = drawn;
    return true;
}

bool R7BarcodeEngine::GetBarcodeImageQRCode(R7BarcodeEngineDescription &description, QImage &image)
{
    // The smallest symbol (21 modules) already past the limit: no encoding.
    constexpr int kSmallestQrSide = 21;
    const int s = std::max(1, description.scale);
    if (description.data.isEmpty() || !imageSideFits(qint64(kSmallestQrSide) * s, qint64(kSmallestQrSide) * s))
        return false;
    const qrcodegen::QrCode::Ecc level = qrLevel(description.eccLevel);
    std::unique_ptr<qrcodegen::QrCode> qr;
    try {
        // Text mode picks numeric, alphanumeric or byte mode for the whole
        // text; it reads up to a 0 byte, so data holding one goes as bytes.
        if (description.data.contains('\0')) {
            const std::vector<std::uint8_t> bytes(description.data.begin(), description.data.end());
            qr = std::make_unique<qrcodegen::QrCode>(qrcodegen::QrCode::encodeBinary(bytes, level));
        } else {
            qr = std::make_unique<qrcodegen::QrCode>(qrcodegen::QrCode::encodeText(description.data.constData(), level));
        }
    } catch (const qrcodegen::data_too_long &) {
        return false;
    }
    const int size = qr->getSize();
    if (!imageSideFits(qint64(size) * s, qint64(size) * s))
        return false;
    QImage drawn = drawModules(size, s, [&](int column, int row) { return qr->getModule(column, row); });
    if (drawn.isNull())
        return false;
    image = drawn;
    return true;
}

bool R7BarcodeEngine::GetBarcodeImageDataMatrix(R7BarcodeEngineDescription &description, QImage &image)
{
    if (description.data.isEmpty() || description.data.size() > kDataMatrixMaxInput)
        return false;
    // Module size 0 would make the library draw a blank image and call it a success.
    const int s = std::max(1, description.scale);
    // The library allocates its own image first: where the largest symbol
    // (144 modules) could pass the limit, learn the symbol's size at module
    // size 1 and refuse before the real encoding.
    if (144 * qint64(s) + 2 * kDataMatrixMargin > kMaxImageSide) {
        const DmtxEncodePtr probe = dataMatrixEncoding(description.data, 1);
        if (!probe)
            return false;
        const qint64 columns = dmtxImageGetProp(probe->image, DmtxPropWidth) - 2 * kDataMatrixMargin;
        const qint64 rows = dmtxImageGetProp(probe->image, DmtxPropHeight) - 2 * kDataMatrixMargin;
        if (!imageSideFits(columns * s + 2 * kDataMatrixMargin, rows * s + 2 * kDataMatrixMargin))
            return false;
    }
    const DmtxEncodePtr encoder = dataMatrixEncoding(description.data, s);
    if (!encoder)
        return false;
    const int width = dmtxImageGetProp(encoder->image, DmtxPropWidth);
    const int height = dmtxImageGetProp(encoder->image, DmtxPropHeight);
    const int bytesPerPixel = dmtxImageGetProp(encoder->image, DmtxPropBytesPerPixel);
    QImage drawn = newWhiteImage(width, height);
    if (drawn.isNull() || bytesPerPixel < 1)
        return false;
    // Read row-major from the top, the library's buffer is the upright symbol.
    const unsigned char *pixels = encoder->image->pxl;
    for (int y = 0; y < height; ++y) {
        QRgb *line = pixelRow(drawn, y);
        for (int x = 0; x < width; ++x) {
            if (pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(bytesPerPixel)] == 0)
                line[x] = kBlackPixel;
        }
    }
    image = drawn;
    return true;
}
