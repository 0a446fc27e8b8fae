#include "R7BarcodeEngine.h"

#include "BarcodeImage.h"
#include "Code128Encoder.h"
#include "Ean13Encoder.h"
#include "Pdf417Encoder.h"
#include "R7Log.h"

#include <QImage>

#include <algorithm>
#include <exception>

using namespace r7barcode;

namespace {

// The bar rows of a linear symbol: every pixel row is the same, so one row is
// drawn and copied.
QImage drawBars(const QList<int> &widths, int module, int height)
{
    qint64 width = 0;
    for (int w : widths)
        width += w;
    QImage image = newWhiteImage(width * module, height);
    if (image.isNull())
        return image;
    int x = 0;
    for (int k = 0; k < widths.size(); ++k) {
        const int span = widths.at(k) * module;
        if (k % 2 == 0)
            fillBlack(image, 0, x, span);
        x += span;
    }
    repeatRow(image, 0, height - 1);
    return image;
}

// Bitmap rows of a PDF417 symbol, each drawn rowHeight pixels high. The bitmap
// comes inverted, so a clear bit is a bar.
QImage drawPdf417(const Pdf417Params &symbol, int rowHeight)
{
    QImage image = newWhiteImage(symbol.bitColumns, qint64(symbol.rows) * rowHeight);
    if (image.isNull())
        return image;
    const int rowBytes = (symbol.bitColumns - 1) / 8 + 1;
    for (int row = 0; row < symbol.rows; ++row) {
        const unsigned char *bits = symbol.bits.data() + size_t(row) * size_t(rowBytes);
        const int y = row * rowHeight;
        QRgb *line = pixelRow(image, y);
        for (int k = 0; k < symbol.bitColumns; ++k) {
            if (!(bits[k / 8] & (0x80 >> (k % 8))))
                line[k] = kBlackPixel;
        }
        repeatRow(image, y, rowHeight - 1);
    }
    return image;
}

// Widening below 320 pixels, the quarter turn and the enlargement of a PDF417
// image, in that order.
struct Pdf417Steps
{
    bool widen = false;
    qint64 widenedWidth = 0;
    bool rotate = false;
    int scale = 1;

    Pdf417Steps(qint64 width, int rotateFlag, int scaleFactor)
        : widen(width < 320), widenedWidth(qint64(double(width) * 1.66)), rotate(rotateFlag != 0),
          scale(std::max(1, scaleFactor))
    {
    }

    // Every intermediate and the final size within the limit: checked before
    // the first pixel is drawn, so an oversized request costs no memory.
    bool fit(qint64 width, qint64 height) const
    {
        if (!imageSideFits(width, height))
            return false;
        if (widen) {
            height = heightScaledToWidth(width, height, widenedWidth);
            width = widenedWidth;
            if (!imageSideFits(width, height))
                return false;
        }
        if (rotate)
            std::swap(width, height);
        return imageSideFits(width * scale, height * scale);
    }

    QImage apply(QImage image) const
    {
        if (!image.isNull() && widen)
            image = scaledToWidthChecked(image, widenedWidth);
        if (!image.isNull() && rotate)
            image = rotatedClockwiseChecked(image);
        if (!image.isNull() && scale > 1)
            image = enlargedChecked(image, scale);
        return image;
    }
};

} // namespace

bool R7BarcodeEngine::GetBarcodeImage(R7BarcodeEngineDescription &description, QImage &image, int size)
{
    // Encoders and the libraries behind them may throw (out of memory among
    // others); the caller only ever sees false.
    try {
        switch (description.kind) {
        case R7BarcodeEngineDescription::bcCode128:
            return GetBarcodeImageCode128(description, image, 96);
        case R7BarcodeEngineDescription::bcAztec:
            return GetBarcodeImageAztec(description, image);
        case R7BarcodeEngineDescription::bcQRCode:
            return GetBarcodeImageQRCode(description, image);
        case R7BarcodeEngineDescription::bcPDF417:
            return GetBarcodeImagePDF417(description, image);
        case R7BarcodeEngineDescription::bcDataMatrix:
            return GetBarcodeImageDataMatrix(description, image);
        case R7BarcodeEngineDescription::bcCode128Sized:
            return GetBarcodeImageCode128(description, image, size);
        case R7BarcodeEngineDescription::bcEAN13:
            return GetBarcodeImageEAN13(description, image);
        default:
            return false;
        }
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
}

bool R7BarcodeEngine::GetBarcodeImageCode128(R7BarcodeEngineDescription &description, QImage &image, int size)
{
    const int module = int(size * 0.012 + 0.5);
    const int height = int(size * 0.5 + 0.5);
    const QList<int> widths = code128Widths(QString::fromUtf8(description.data));
    // An empty symbol would be a zero-width image that callers divide by.
    if (widths.isEmpty() || module < 1 || height < 1)
        return false;
    QImage drawn = drawBars(widths, module, height);
    if (drawn.isNull())
        return false;
    image = drawn;
    return true;
}

bool R7BarcodeEngine::GetBarcodeImageEAN13(R7BarcodeEngineDescription &description, QImage &image)
{
    constexpr int kModulePixels = 3;
    constexpr int kHeight = 60;
    description.scale = kModulePixels;
    if (description.data.isEmpty())
        return false;
    if (description.data.endsWith('\0'))
        description.data.chop(1);

    unsigned char modules[kEan13Modules];
    const bool accepted = ean13Modules(description.data.constData(), modules) == 0;
    // A rejected text still gives its (all white) image, as the device's own
    // renderer did; the result tells the caller to print the text instead.
    QImage drawn = newWhiteImage(kEan13Modules * kModulePixels, kHeight);
    if (drawn.isNull())
        return false;
    for (int m = 0; m < kEan13Modules; ++m) {
        if (modules[m])
            fillBlack(drawn, 0, m * kModulePixels, kModulePixels);
    }
    repeatRow(drawn, 0, kHeight - 1);
    image = drawn;
    return accepted;
}

bool R7BarcodeEngine::GetBarcodeImagePDF417(R7BarcodeEngineDescription &description, QImage &image)
{
    if (description.data.isEmpty())
        return false;

    // The length is explicit, never "up to the first 0 byte": data may hold 0 bytes.
    const Pdf417Params symbol = pdf417Encoded(description.data.constData(), description.data.size(),
                                              kPdf417EngineOptions, description.columns, description.eccLevel);
    if (symbol.error != Pdf417Ok) {
        R7LOG(10) << "PDF417 Error: " << symbol.error;
        return false;
    }

    const int rowHeight = std::max(1, description.rowHeight);
    const Pdf417Steps steps(symbol.bitColumns, description.rotate, description.scale);
    if (!steps.fit(symbol.bitColumns, qint64(symbol.rows) * rowHeight))
        return false;
    const QImage drawn = steps.apply(drawPdf417(symbol, rowHeight));
    if (drawn.isNull())
        return false;
    image = drawn;
    return true;
}
