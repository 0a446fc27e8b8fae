#include "R7BarcodeEngine.h"

#include <QImage>

// The matrix symbols are not drawn yet: every request of these kinds is
// refused, so the document shows its text fallback.

bool R7BarcodeEngine::GetBarcodeImageAztec(R7BarcodeEngineDescription &, QImage &)
{
    return false;
}

bool R7BarcodeEngine::GetBarcodeImageQRCode(R7BarcodeEngineDescription &, QImage &)
{
    return false;
}

bool R7BarcodeEngine::GetBarcodeImageDataMatrix(R7BarcodeEngineDescription &, QImage &)
{
    return false;
}
