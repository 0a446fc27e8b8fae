#pragma once

#include "R7BarcodeEngineDescription.h"
#include "r7barcodeengine_export.h"

class QImage;

// Turns a barcode request of a journal document into a black-on-white ARGB32
// image. It holds no state, so any thread may use any copy.
//
// A false result leaves the caller's image as it was, with one exception kept
// from the device's own behaviour: EAN-13 data that is not twelve digits still
// gives its all-white 339 x 60 image. Every refusal (an unknown kind, data a
// symbol cannot hold, an image side outside 1 to 4096 pixels) is a plain
// false, so the caller can print its text fallback; nothing is thrown.
class R7BARCODEENGINE_EXPORT R7BarcodeEngine
{
public:
    // The description is not const: EAN-13 sets its scale to 3 and drops one
    // trailing 0 byte from its data, and the caller sees both.
    bool GetBarcodeImage(R7BarcodeEngineDescription &description, QImage &image, int size);

private:
    bool GetBarcodeImageCode128(R7BarcodeEngineDescription &description, QImage &image, int size);
    bool GetBarcodeImageEAN13(R7BarcodeEngineDescription &description, QImage &image);
    bool GetBarcodeImagePDF417(R7BarcodeEngineDescription &description, QImage &image);
    bool GetBarcodeImageAztec(R7BarcodeEngineDescription &description, QImage &image);
    bool GetBarcodeImageQRCode(R7BarcodeEngineDescription &description, QImage &image);
    bool GetBarcodeImageDataMatrix(R7BarcodeEngineDescription &description, QImage &image);
};
