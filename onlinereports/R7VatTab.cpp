/*
 * Both overloads fill all seven slots, since tVatTab leaves them uninitialised: two codes give
 * those two and five 0xFFFF.
 */
#include "R7VatTab.h"

#include "R7fmRecordPTU.h"

tVatTab toTab(const std::vector<quint16> &codes)
{
    tVatTab tab;
    for (int i = 0; i < 7; ++i)
        tab[i] = size_t(i) < codes.size() ? codes[size_t(i)] : quint16(0xFFFF);
    return tab;
}

tVatTab toTab(const R7fmRecordPTU &record)
{
    tVatTab tab;
    for (int i = 0; i < 7; ++i)
        tab[i] = record.vat(i);
    return tab;
}
