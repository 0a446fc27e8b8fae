/*
 * Steps through a directory listing with a single byte offset that only grows. A record is a
 * 9-byte header followed by a name with a closing zero byte; after it the offset moves to the next
 * multiple of four, or to the next block where no record can follow.
 */
#include "FspListing.h"

#include "FSPPacket.h"
#include "FspResult.h"

namespace r7fsp {

namespace {
constexpr int EntryHeader = 9;
constexpr uchar TypeEnd = 0x00;
constexpr uchar TypeSkipBlock = 0x2A;
} // namespace

int walkListing(const QByteArray &listing, int blockSize, std::vector<ListingEntry> &entries)
{
    const int size = listing.size();
    if (blockSize <= 0)
        blockSize = qMax(size, 1);
    const auto *bytes = reinterpret_cast<const uchar *>(listing.constData());
    int offset = 0;
    while (offset < size) {
        // With blockSize 1024 and offset 1020, rest is 4, too short for a header, so the walk goes
        // on at 1024.
        const int rest = blockSize - offset % blockSize;
        if (rest < EntryHeader) {
            offset += rest;
            continue;
        }
        // A header cut by the end of the listing reads as its end.
        if (offset + EntryHeader > size)
            break;
        const uchar type = bytes[offset + 8];
        if (type == TypeEnd)
            break;
        if (type == TypeSkipBlock) {
            offset += rest;
            continue;
        }
        const int nameStart = offset + EntryHeader;
        const int nameEnd = listing.indexOf('\0', nameStart);
        if (nameEnd < 0)
            return BadDirEntry;
        ListingEntry entry;
        entry.rawTime = readU32(listing, offset);
        entry.size = readU32(listing, offset + 4);
        entry.type = type;
        entry.name = listing.mid(nameStart, nameEnd - nameStart);
        entries.push_back(std::move(entry));
        // A name whose zero byte is at 14 puts the next record at (14 + 4) & ~3 = 16.
        offset = (nameEnd + 1 + 3) & ~3;
    }
    return Ok;
}

} // namespace r7fsp
