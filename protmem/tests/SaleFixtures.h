#pragma once

// Hand-made sale-record payloads, typed byte by byte from the record tables
// (not produced by any writer), and the field values they hold.

#include <QByteArray>

namespace salefixture {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// 'A', layout 0, record length 85: a one-byte register text at 25 ('1'), the
// cashier from 26, the tax number from 48 and the print flags at 78.
inline QByteArray shortHeaderA()
{
    return hex("01 01 00 00 00 30 39 2B 4C 5D 6E"                  // kind, fiscal, cancelled, 12345, date
               "41 42 43 31 32 33 34 35 36 37 38 39 30 31"           // 11: "ABC12345678901"
               "31"                                                  // 25: register "1"
               "4B 61 73 6A 65 72 00 00 00 00 00 00 00 00 00 00"     // 26: cashier "Kasjer" (22)
               "00 00 00 00 00 00"
               "35 32 36 30 30 30 31 32 34 36 00 00 00 00 00 00"     // 48: "5260001246" (30)
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00"
               "02");                                                // 78: print flags
}

// 'j', layout 0: kind 2, 12,34, "Karta", "PLN", second amount 0,50.
inline QByteArray paymentBody()
{
    return hex("02 00 00 00 00 12 34"                               // kind, amount
               "4B 61 72 74 61 00 00 00 00 00 00 00 00 00 00 00"     // 7: "Karta" (25)
               "00 00 00 00 00 00 00 00 00"
               "50 4C 4E"                                            // 32: "PLN"
               "00 00 00 00 00 50");                                 // 35: second amount
}
inline QByteArray payment47() { return paymentBody(); }
inline QByteArray payment49() { return hex("07 08") + paymentBody(); }

// 'x', layout 0: 10,00 at a rate of 4,3210, "EUR", 43,21, "Euro", "PLN".
inline QByteArray foreignBody()
{
    return hex("00 00 00 00 10 00"                                  // amount 1
               "00 04 32 10"                                         // 6: rate, 8 digits
               "45 55 52 00"                                         // 10: "EUR" (4)
               "00 00 00 00 43 21"                                   // 14: amount 3
               "45 75 72 6F 00 00 00 00 00 00 00 00 00 00 00 00"     // 20: "Euro" (25)
               "00 00 00 00 00 00 00 00 00"
               "50 4C 4E");                                          // 45: "PLN"
}
inline QByteArray foreign54() { return foreignBody(); }
inline QByteArray foreign56() { return hex("01 02") + foreignBody(); }

// 'Q' / 'V', layouts 1 and 2: under 'Q' "Nr1 " is the number 0x4E723120 and
// the text starts at 4; under 'V' the text starts at 0.
inline QByteArray advance()
{
    QByteArray text = hex("5A 61 6C 69 63 7A 6B 61");                // 4: "Zaliczka" (80)
    text += QByteArray(80 - text.size(), '\0');
    return hex("4E 72 31 20") + text
        + hex("05"                                                   // 84: flag
              "03"                                                   // 85: kind
              "00 00 00 01 00 00"                                    // 86: amount 1
              "00 00 00 00 50 00"                                    // 92: amount 3
              "09");                                                 // 98: flag 2
}

// 'u', layouts 1 and 2, with amount D at 11 and amount A at 17.
inline QByteArray relief(quint8 b0, const char *amountD, const char *amountA)
{
    QByteArray p = hex("11") + QByteArray(1, char(b0)) + hex("12 13 14")   // b1, b0, b2, b3, b4
        + hex("00 00 00 00 00 01")                                           // 5: amount C
        + hex(amountD) + hex(amountA) + hex("15");                           // 11, 17, 23: flag
    p += hex("55 6C 67 61") + QByteArray(21, '\0');                          // 24: "Ulga" (25)
    p += hex("31 30 25") + QByteArray(6, '\0');                              // 49: "10%" (9)
    p += hex("50 4C 55") + QByteArray(77, '\0');                             // 58: "PLU" (80)
    return p;
}

// 'b' of kinds 3, 1, 4, 0 and -1: six, three, two, none and none parameter
// bytes before the data length.
inline QByteArray barcode3() { return hex("03 11 12 13 14 15 16 00 03 41 42 43"); }
inline QByteArray barcode1() { return hex("01 11 12 13 00 02 58 59"); }
inline QByteArray barcode4() { return hex("04 11 13 00 01 5A"); }
inline QByteArray barcode0() { return hex("00 00 02 41 42"); }
inline QByteArray barcodeMinus1() { return hex("FF 00 02 41 42"); }

// 0xA4: two bytes and a 20-byte text ending in two line feeds.
inline QByteArray annotation()
{
    return hex("05 06 5A 77 2E 20 61 72 74 2E 20 34 33 0A 0A 00 00 00 00 00 00 00");
}

} // namespace salefixture
