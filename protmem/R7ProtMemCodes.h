#pragma once

#include <QtGlobal>

// The record codes of a journal document, named after the R7ProtMemFile
// getter that reads each (getA reads record 'A', get0xB6 record 0xB6), so
// that every reader of the records spells a code the same way.
namespace pmcode {

constexpr quint16 x0A = 0x0A; // a printed line
constexpr quint16 x20 = 0x20; // the maker's 64-byte signature
constexpr quint16 x80 = 0x80; // the event of a fiscal report
constexpr quint16 x8A = 0x8A; // a key announcement
constexpr quint16 x8E = 0x8E; // a key's payload
constexpr quint16 xB6 = 0xB6; // the previous document's file number
constexpr quint16 xB7 = 0xB7; // the previous document's hash
constexpr quint16 xC2 = 0xC2; // the tax-report JSON
constexpr quint16 xC3 = 0xC3; // a lottery code
constexpr quint16 xD1 = 0xD1; // fiscalisation (a later form of 'o')
constexpr quint16 A = 'A';    // the document header
constexpr quint16 B = 'B';    // a daily report
constexpr quint16 D = 'D';    // an older document header
constexpr quint16 H = 'H';    // the header text
constexpr quint16 I = 'I';    // a bit picture of the document's own
constexpr quint16 T = 'T';    // a header text reference
constexpr quint16 Z = 'Z';    // an image file of the document's own
constexpr quint16 b = 'b';    // a barcode
constexpr quint16 i = 'i';    // a picture reference
constexpr quint16 m = 'm';    // the document's hash in the chain
constexpr quint16 o = 'o';    // fiscalisation
constexpr quint16 p = 'p';    // a daily report (the later form of 'B')
constexpr quint16 s = 's';    // the document's total
constexpr quint16 t = 't';    // the 2048-bit signature

} // namespace pmcode
