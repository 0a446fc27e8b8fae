// Whole barcode requests as a journal document could carry them: any kind,
// any field, any size and data. A refusal leaves the caller's image alone (but
// for EAN-13's white image); a drawing is a black-and-white ARGB32 image with
// both sides within the engine's limit.
#include "BarcodeFuzzInput.h"
#include "BarcodeImageChecks.h"
#include "R7BarcodeEngine.h"

#include <QImage>

namespace {

bool whiteEan13Image(const QImage &image)
{
    return image.width() == 339 && image.height() == 60 && barcodetest::blackAndWhiteArgb32(image, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    BarcodeFuzzInput in(data, size);
    R7BarcodeEngineDescription d;
    d.kind = in.inRange(-1, 10, in.byte());
    d.scale = in.inRange(-2, 303, in.u16());
    d.eccLevel = in.inRange(-2, 303, in.u16());
    d.columns = in.inRange(-2, 303, in.u16());
    d.rotate = in.inRange(-2, 303, in.u16());
    d.rowHeight = in.inRange(-2, 303, in.u16());
    const int requestSize = in.inRange(-100, 100101, in.u32());
    d.data = QByteArray(reinterpret_cast<const char *>(in.rest()), int(in.restSize()));

    QImage image = barcodetest::sentinel();
    const bool drawn = R7BarcodeEngine().GetBarcodeImage(d, image, requestSize);
    if (!drawn) {
        BARCODE_FUZZ_CHECK(image == barcodetest::sentinel()
                           || (d.kind == R7BarcodeEngineDescription::bcEAN13 && whiteEan13Image(image)));
        return 0;
    }
    BARCODE_FUZZ_CHECK(!image.isNull() && image.format() == QImage::Format_ARGB32);
    BARCODE_FUZZ_CHECK(image.width() >= 1 && image.width() <= 4096);
    BARCODE_FUZZ_CHECK(image.height() >= 1 && image.height() <= 4096);
    BARCODE_FUZZ_CHECK(barcodetest::blackAndWhiteArgb32(image));
    return 0;
}
