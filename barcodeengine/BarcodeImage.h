#pragma once

#include <QImage>
#include <QtGlobal>

namespace r7barcode {

// The largest side, in pixels, of any image the engine makes or passes through
// a scaling step. Scale factors, row heights and columns come from document
// bytes, so without a bound one request could ask for gigabytes. The document
// renderer maps 384 image pixels to the paper width, so an image near this
// limit is already ten paper widths wide: no usable print is refused.
constexpr int kMaxImageSide = 4096;

// True when both sides are within 1 to kMaxImageSide pixels.
inline bool imageSideFits(qint64 width, qint64 height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// A white ARGB32 image of that size, or a null image when the size is outside
// the limit or the memory could not be had.
QImage newWhiteImage(qint64 width, qint64 height);

// Pixel values of the engine's images.
constexpr QRgb kBlackPixel = 0xff000000u;
constexpr QRgb kWhitePixel = 0xffffffffu;

// One scan line to write pixels into.
inline QRgb *pixelRow(QImage &image, int row)
{
    return reinterpret_cast<QRgb *>(image.scanLine(row));
}

// Fills pixels [from, from + count) of one scan line black.
void fillBlack(QImage &image, int row, int from, int count);

// Copies scan line `row` onto the following `count` lines: symbols whose rows
// repeat are drawn once per distinct row.
void repeatRow(QImage &image, int row, int count);

// The height Qt's fast scaling to a width gives (aspect ratio kept).
qint64 heightScaledToWidth(qint64 width, qint64 height, qint64 newWidth);

// The scaling and turning steps of the engine, each refused (null image) when
// its result would leave the limit. Results are ARGB32.
// Every pixel repeated `factor` times in both directions (nearest neighbour).
QImage enlargedChecked(const QImage &image, int factor);
// Qt's fast scaling to a width, aspect ratio kept.
QImage scaledToWidthChecked(const QImage &image, qint64 width);
// A quarter turn clockwise.
QImage rotatedClockwiseChecked(const QImage &image);

} // namespace r7barcode
