#pragma once

#include "r7onlinereports_export.h"

#include "R7VatTab.h"

#include <QString>

#include <type_traits>

// One VAT rate code as a value. Seven consecutive values have the layout of a
// tVatTab: the engine fills such an array by copying a table into it, so the
// code stays the only member.
class R7ONLINEREPORTS_EXPORT VatRate
{
public:
    static constexpr quint16 notInUse = 0xFFFF;
    static constexpr quint16 exempt = 0xEEEE;

    VatRate();
    explicit VatRate(quint16 code);

    // The rate as the reports write it ("23%", "5,50%"), "Zwolniona" for an
    // exempt letter and "Nieaktywna" for a letter not in use. The flags change
    // nothing: every caller asks for the same short form.
    QString toStringShort(bool withPercent, bool compact) const;

    // The label of a code in use; a byte of 0xA0 or more counts as
    // 10 x high nibble + low nibble, so no device byte is ever cut or refused.
    static QString rateLabel(quint16 code);

    quint16 code = notInUse;
};

static_assert(std::is_standard_layout<VatRate>::value && std::is_trivially_copyable<VatRate>::value,
              "the engine copies a tVatTab into VatRate values");
static_assert(sizeof(VatRate[7]) == sizeof(tVatTab), "seven rates have the layout of a tVatTab");
