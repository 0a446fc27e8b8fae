// Walks arbitrary bytes as a collected directory listing with a fuzzed block size.
#include "FspListing.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 20)
        return 0;
    const int blockSize = (data[0] << 8) | data[1];
    const QByteArray listing(reinterpret_cast<const char *>(data + 2), int(size - 2));
    std::vector<r7fsp::ListingEntry> entries;
    const int rc = r7fsp::walkListing(listing, blockSize, entries);
    if (rc != 0 && rc != 13)
        abort();
    // Every entry takes a header and a terminated name: at least ten bytes.
    if (entries.size() > size_t(listing.size()) / 10)
        abort();
    for (const auto &e : entries)
        if (e.name.size() >= listing.size() || e.name.contains('\0'))
            abort();
    return 0;
}
