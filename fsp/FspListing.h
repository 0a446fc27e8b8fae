#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace r7fsp {

// One record of a collected directory listing, as the device sent it.
struct ListingEntry
{
    quint32 rawTime = 0;
    quint32 size = 0;
    quint8 type = 0;
    QByteArray name;
};

// Walks a collected listing (blocks padded to four and laid end to end) of the
// given block size, appending its entries. 0, or 13 when a name has no end;
// the entries before it stay. Reads nothing outside the listing.
int walkListing(const QByteArray &listing, int blockSize, std::vector<ListingEntry> &entries);

} // namespace r7fsp
