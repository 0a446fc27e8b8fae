#pragma once

#include "r7barcodeengine_export.h"

#include <QByteArray>

// One barcode request, as a journal document's barcode record gives it. The
// kind numbers are the values stored in those records: never renumber them.
class R7BARCODEENGINE_EXPORT R7BarcodeEngineDescription
{
public:
    enum barcodeTypes {
        bcCode128 = 0,
        bcAztec = 1,
        bcQRCode = 2,
        bcPDF417 = 3,
        bcDataMatrix = 4,
        bcCode128Sized = 5,
        bcEAN13 = 6,
    };

    R7BarcodeEngineDescription();
    ~R7BarcodeEngineDescription();
    R7BarcodeEngineDescription(const R7BarcodeEngineDescription &other);
    R7BarcodeEngineDescription(R7BarcodeEngineDescription &&other) noexcept;
    R7BarcodeEngineDescription &operator=(const R7BarcodeEngineDescription &other);
    R7BarcodeEngineDescription &operator=(R7BarcodeEngineDescription &&other) noexcept;

    int kind = 0;        // barcodeTypes
    QByteArray data;     // the bytes to encode
    int scale = 0;       // module size in pixels; EAN-13 overwrites it with 3
    int eccLevel = 0;    // error-correction level 0 to 3 (Aztec, QR Code, PDF417)
    int columns = 0;     // PDF417 data columns
    int rotate = 0;      // PDF417: non-zero turns the image by 90 degrees
    int rowHeight = 0;   // PDF417 pixel height of one row
};
