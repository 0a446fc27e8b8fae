#pragma once

// Keys of QGraphicsItem::data() on the items of a drawn document. The document
// renderer sets them, the document viewer and the print-out read them: all
// three use these names, never bare numbers. A key is set when
// data(key).isValid(); only LineSpacing carries a value (toDouble()).
namespace R7ItemKey {
enum : int {
    Centre = 1,           // centred by the document renderer's own final layout pass (x preset on the item)
    Barcode = 2,          // image or barcode: height counts x1.4 (x1.21 with BarcodeWithText), drawn 0.2 h lower
    BarcodeWithText = 3,  // barcode with its human-readable text under it
    DoubleHeight = 4,     // text item counted with its full height
    CentreInDocument = 5, // centred within the document's width by the print-out (its own heading)
    Logo = 6,             // graphics (logo) image; counts its plain height
    DocumentHeader = 7,   // the document's header block, left out of the document renderer's width measurement
    LineSpacing = 8,      // real: height factor of a text item without DoubleHeight; 0.8 when not set
};
}

namespace R7DocumentProperty {
enum : int {
    Number = 0, // DocumentGraphics::properties: the document number (int), printed as the heading "Dokument nr N"
};
}
