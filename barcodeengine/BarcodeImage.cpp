#include "BarcodeImage.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace r7barcode {

namespace {

// Qt keeps the format on these paths today; a later Qt that did not would
// still hand callers the format the engine promises.
QImage asArgb32(QImage image)
{
    if (image.isNull() || !imageSideFits(image.width(), image.height()))
        return QImage();
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

// An ARGB32 image whose pixels are still to be written, or a null image.
QImage newImage(qint64 width, qint64 height)
{
    if (!imageSideFits(width, height))
        return QImage();
    return QImage(int(width), int(height), QImage::Format_ARGB32);
}

} // namespace

QImage newWhiteImage(qint64 width, qint64 height)
{
    QImage image = newImage(width, height);
    if (!image.isNull())
        image.fill(Qt::white);
    return image;
}

void fillBlack(QImage &image, int row, int from, int count)
{
    QRgb *line = pixelRow(image, row);
    std::fill(line + from, line + from + count, kBlackPixel);
}

void repeatRow(QImage &image, int row, int count)
{
    const uchar *source = image.constScanLine(row);
    const size_t bytes = size_t(image.width()) * sizeof(QRgb);
    for (int k = 1; k <= count; ++k)
        std::memcpy(image.scanLine(row + k), source, bytes);
}

qint64 heightScaledToWidth(qint64 width, qint64 height, qint64 newWidth)
{
    // Qt rounds to the nearest pixel on the fast path.
    return width < 1 ? 0 : std::llround(double(newWidth) / double(width) * double(height));
}

QImage enlargedChecked(const QImage &image, int factor)
{
    if (factor < 1)
        return QImage();
    QImage out = newWhiteImage(qint64(image.width()) * factor, qint64(image.height()) * factor);
    if (out.isNull())
        return out;
    // Each source line is widened once, then copied to its other lines.
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QRgb *target = pixelRow(out, y * factor);
        for (int x = 0; x < image.width(); ++x)
            std::fill(target + x * factor, target + (x + 1) * factor, source[x]);
        repeatRow(out, y * factor, factor - 1);
    }
    return out;
}

QImage scaledToWidthChecked(const QImage &image, qint64 width)
{
    if (!imageSideFits(width, heightScaledToWidth(image.width(), image.height(), width)))
        return QImage();
    return asArgb32(image.scaledToWidth(int(width), Qt::FastTransformation));
}

QImage rotatedClockwiseChecked(const QImage &image)
{
    if (!imageSideFits(image.height(), image.width()))
        return QImage();
    return asArgb32(image.transformed(QTransform().rotate(90), Qt::FastTransformation));
}

} // namespace r7barcode
