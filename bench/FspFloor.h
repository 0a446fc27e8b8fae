#pragma once
// The floor of a readout over FSP: every listing and every fetch the first
// readout of a device makes, through the same client, with the bytes dropped.
#include <QString>
#include <QtGlobal>

namespace bench {

struct FspFloorCount
{
    int files = 0;
    qint64 bytes = 0;
};

// Lists "FMEM" and "EJ0" recursively at `address` over session kind `kind`
// and fetches every file that is not firmware; false on the first failure.
bool fspOnly(const QString &address, int kind, FspFloorCount *count);
// The floor of a re-read of an unchanged device: the same listings, no
// fetch; `count` gets the files listed (bytes: their listed sizes).
bool fspListingsOnly(const QString &address, int kind, FspFloorCount *count);

} // namespace bench
