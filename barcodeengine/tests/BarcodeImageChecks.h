#pragma once

#include <QColor>
#include <QImage>

// Checks of engine images shared by the tests and the fuzz target.
namespace barcodetest {

// A small image no engine path would draw: any change to it shows.
inline QImage sentinel()
{
    QImage image(3, 2, QImage::Format_RGB888);
    image.fill(QColor(200, 10, 30));
    return image;
}

// Only pure black and pure white pixels (only white when `whiteOnly`), in
// the engine's format. Images reach 4096 x 4096 pixels: a fuzz build keeps
// its coverage hooks out of this loop, which would otherwise cost seconds.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline bool blackAndWhiteArgb32(const QImage &image, bool whiteOnly = false)
{
    if (image.format() != QImage::Format_ARGB32)
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != 0xffffffffu && (whiteOnly || line[x] != 0xff000000u))
                return false;
        }
    }
    return true;
}

} // namespace barcodetest
