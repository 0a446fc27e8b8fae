/*
 * Stores the fetch list in blocks of 16384 files, each holding fixed-size records and a byte
 * buffer of packed paths. append() fills the last block, at() finds a record by plain division and
 * rebuilds the path, and releaseBefore() empties leading blocks without removing them, so indexes
 * stay valid while memory shrinks.
 */
#include "R7KELReadoutFetchList.h"

#include "R7Latin1.h"

#include <QByteArray>

#include <cstring>
#include <vector>

namespace {

struct Record
{
    qint64 offset; // of the path in its block's names
    qint64 size;
    quint32 mtime;
    quint32 length; // characters, kWide set when stored as UTF-16
};

constexpr quint32 kWide = 0x80000000u;
// Files a block holds: its records are allocated once (384 KiB), so the
// list never copies itself to grow and a fetched block goes back whole.
constexpr qint64 kBlockFiles = 16384;

struct Block
{
    QByteArray records;
    QByteArray names;
};

} // namespace

struct R7KELReadoutFetchList::Private
{
    std::vector<Block> blocks;
    qint64 count = 0;
    // Only grows until clear(), so repeated releases do not revisit emptied blocks.
    size_t released = 0; // leading blocks given back
};

R7KELReadoutFetchList::R7KELReadoutFetchList()
    : d(std::make_unique<Private>())
{
}

R7KELReadoutFetchList::~R7KELReadoutFetchList() = default;

void R7KELReadoutFetchList::append(const ToRead &file)
{
    if (d->count % kBlockFiles == 0) {
        d->blocks.emplace_back();
        d->blocks.back().records.reserve(int(kBlockFiles * qint64(sizeof(Record))));
    }
    Block &block = d->blocks.back();
    const QString &path = file.devicePath;
    // The offset must be taken before the path is appended below, while the buffer's size is still
    // the path's start.
    Record record { block.names.size(), file.size, file.mtime, quint32(path.size()) };
    if (r7FitsLatin1(path)) {
        block.names.append(path.toLatin1());
    } else {
        record.length |= kWide;
        block.names.append(reinterpret_cast<const char *>(path.utf16()), path.size() * int(sizeof(ushort)));
    }
    block.records.append(reinterpret_cast<const char *>(&record), int(sizeof(record)));
    ++d->count;
}

qint64 R7KELReadoutFetchList::count() const
{
    return d->count;
}

ToRead R7KELReadoutFetchList::at(qint64 i) const
{
    Q_ASSERT(i >= 0 && i < d->count);
    const Block &block = d->blocks[size_t(i / kBlockFiles)];
    Q_ASSERT(!block.records.isEmpty()); // released
    Record record;
    // File 20000 is record 3616 of block 1. Copying avoids alignment demands on the byte buffer;
    // wide names, which may start at an odd offset, are copied for the same reason.
    std::memcpy(&record, block.records.constData() + (i % kBlockFiles) * qint64(sizeof(Record)), sizeof(record));
    const char *name = block.names.constData() + record.offset;
    const int length = int(record.length & ~kWide);
    ToRead file;
    if (record.length & kWide) {
        file.devicePath = QString(length, Qt::Uninitialized);
        std::memcpy(file.devicePath.data(), name, size_t(length) * sizeof(ushort));
    } else {
        file.devicePath = QString::fromLatin1(name, length);
    }
    file.mtime = record.mtime;
    file.size = record.size;
    return file;
}

void R7KELReadoutFetchList::releaseBefore(qint64 i)
{
    // Rounds down to full blocks: releasing before 20000 frees block 0 only, since block 1 still
    // holds files to read.
    const size_t whole = size_t(qBound(qint64(0), i, d->count) / kBlockFiles);
    for (; d->released < whole; ++d->released)
        d->blocks[d->released] = Block();
}

void R7KELReadoutFetchList::clear()
{
    // Swapping with an empty vector frees its storage too, which clear() would keep.
    std::vector<Block>().swap(d->blocks);
    d->count = 0;
    d->released = 0;
}
