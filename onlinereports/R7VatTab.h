#pragma once

#include "r7onlinereports_export.h"

#include <QtGlobal>

#include <type_traits>
#include <vector>

class R7fmRecordPTU;

// The VAT rate codes of the seven letters A..G at one moment. A code holds the
// rate as packed BCD (0x2300 is 23 %, 0x0550 is 5,50 %); 0xEEEE marks an exempt
// letter and 0xFFFF a letter not in use. Exactly the 14 bytes, so the engine can
// copy a table into seven VatRate values.
struct tVatTab
{
    quint16 rate[7];

    quint16 &operator[](int letter) { return rate[letter]; }
    const quint16 &operator[](int letter) const { return rate[letter]; }
};

static_assert(sizeof(tVatTab) == 14, "tVatTab is exactly seven rate codes");
static_assert(std::is_standard_layout<tVatTab>::value && std::is_trivially_copyable<tVatTab>::value,
              "tVatTab is copied byte for byte");

// The first seven codes of the vector. Journal rate words do not always come in
// sevens: missing letters are "not in use" and codes past the seventh are ignored.
R7ONLINEREPORTS_EXPORT tVatTab toTab(const std::vector<quint16> &codes);
// The rate codes of a VAT-rate change record.
R7ONLINEREPORTS_EXPORT tVatTab toTab(const R7fmRecordPTU &record);
