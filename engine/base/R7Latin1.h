#pragma once

#include <QStringView>

#include <algorithm>

// Whether every character of a text has a Latin-1 code, so that it can be
// kept in one byte per character and read back exactly. Packed stores of
// names and values (the readout's fetch list, the lists' rows, the fiscal
// dump's chain) keep such texts at half the size of UTF-16.
inline bool r7FitsLatin1(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
}
