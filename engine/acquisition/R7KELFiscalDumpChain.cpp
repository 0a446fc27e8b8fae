/*
 * Stores records of varying length back to back in large memory blocks and finds them through an
 * index of offsets. append() measures a draft, takes room with reserve(), writes the header, the
 * field bytes and the path, and adds the offset to the index. Readers go the other way: at() turns
 * an index position into a record, and data() steps over the lengths in its header to reach a
 * field. Sorting moves index entries only, so records stay where they were written.
 */
#include "R7KELFiscalDumpChain.h"

#include "R7Latin1.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// This covers both the plain memcpy of whole blocks in the copy constructor and the absence of any
// destructor call for the records.
static_assert(std::is_trivially_copyable<R7KELFiscalDumpChain::Record>::value, "records are copied as bytes");

// The size of a huge page. Writing the records is what the push spends most on
// when each 4 KB page is faulted in on its own (about a tenth of a page per
// document; tens of microseconds a fault on some virtual machines): blocks of
// this size, aligned to it, take one fault each where the system gives huge
// pages. A device's blocks stay few, and the last one's unused part is at most
// this much.
constexpr std::size_t kBlockSize = std::size_t(2) << 20;
// Blocks start on a kBlockSize boundary and each record takes a multiple of this, so each record
// header is properly aligned.
constexpr std::size_t kAlign = alignof(R7KELFiscalDumpChain::Record);

std::size_t aligned(std::size_t bytes)
{
    // Rounds up to a multiple of kAlign: with an alignment of 4, 45 bytes become 48 and 48 stay
    // 48.
    return (bytes + kAlign - 1) / kAlign * kAlign;
}

} // namespace

// The capacity is rounded up to whole blocks: a request of 1 byte gives 2 MiB, one of 2 MiB plus 1
// byte gives 4 MiB. A request of 0 still gets one block.
R7KELFiscalDumpChain::Block::Block(std::size_t capacity)
    : m_capacity((std::max(capacity, std::size_t(1)) + kBlockSize - 1) / kBlockSize * kBlockSize)
{
    // A block's worth of slack to start on an aligned address; the slack is
    // never touched, so it costs address space only.
    m_mapped = m_capacity + kBlockSize;
    void *mapped = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    m_start = static_cast<char *>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(m_start);
    // Moves up to the next block boundary. An address 4096 bytes past one skips 2093056 bytes; the
    // outer remainder turns a skip of a full block into 0 when the address is already aligned.
    m_bytes = m_start + (kBlockSize - address % kBlockSize) % kBlockSize;
#ifdef MADV_HUGEPAGE
    // Advice only: refused, the block works the same with small pages.
    madvise(m_bytes, m_capacity, MADV_HUGEPAGE);
#endif
}

// The mapping changes owner and the source is left with a null start, which its destructor takes
// as nothing to unmap. Pointers into the block stay valid when the vector of blocks grows.
R7KELFiscalDumpChain::Block::Block(Block &&other) noexcept
    : used(other.used)
    , m_start(std::exchange(other.m_start, nullptr))
    , m_mapped(std::exchange(other.m_mapped, 0))
    , m_bytes(std::exchange(other.m_bytes, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

R7KELFiscalDumpChain::Block::~Block()
{
    if (m_start)
        munmap(m_start, m_mapped);
}

// Offsets name a block number and a position, not an address, so the index is copied as it is and
// fits the new blocks, which are rebuilt in the same order with the same contents.
R7KELFiscalDumpChain::R7KELFiscalDumpChain(const R7KELFiscalDumpChain &other)
    : m_index(other.m_index)
{
    m_blocks.reserve(other.m_blocks.size());
    for (const Block &from : other.m_blocks) {
        Block to(from.used);
        to.used = from.used;
        std::memcpy(to.bytes(), from.bytes(), from.used);
        m_blocks.push_back(std::move(to));
    }
}

R7KELFiscalDumpChain::~R7KELFiscalDumpChain() = default;

char *R7KELFiscalDumpChain::reserve(std::size_t bytes, quint64 *offset)
{
    // Only the last block is tried. A record that does not fit opens a new block of at least its
    // size, and the rest of the old one stays unused.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().used < bytes)
        m_blocks.emplace_back(bytes);
    Block &last = m_blocks.back();
    *offset = (quint64(m_blocks.size() - 1) << 32) | quint64(last.used);
    char *at = last.bytes() + last.used;
    last.used += bytes;
    return at;
}

// The fields must be written in enum order with the lengths noted in the header, because data()
// finds each one by adding up the lengths before it. The draft's pointers are not needed after the
// call.
void R7KELFiscalDumpChain::append(const Draft &draft, bool keepSig2048)
{
    const QString path = draft.path ? *draft.path : QString();
    Record record {};
    record.volume = draft.volume;
    record.thisNo = draft.thisNo;
    record.fiscalNo = draft.fiscalNo;
    record.nonFiscalNo = draft.nonFiscalNo;
    record.prevNo = draft.prevNo;
    record.type = draft.type;
    record.cancelled = draft.cancelled;
    record.pathLength = quint32(path.size());
    record.pathLatin1 = r7FitsLatin1(path);
    std::size_t total = sizeof(Record);
    for (int f = 0; f < FieldCount; ++f) {
        // A dropped signature gets length 0, so its bytes are neither counted nor copied.
        const int size = f == Sig2048 && !keepSig2048 ? 0 : draft.size[f];
        // Hashes and signatures of a fixed size at most: far from the limit.
        Q_ASSERT(size >= 0 && size <= std::numeric_limits<quint16>::max());
        record.length[f] = quint16(size);
        total += record.length[f];
    }
    total += std::size_t(record.pathLength) * (record.pathLatin1 ? 1 : sizeof(QChar));

    quint64 offset = 0;
    // The padding goes to the end of the record, which keeps the start of the next one aligned.
    char *out = reserve(aligned(total), &offset);
    new (out) Record(record);
    out += sizeof(Record);
    for (int f = 0; f < FieldCount; ++f) {
        if (record.length[f] > 0)
            std::memcpy(out, draft.data[f], record.length[f]);
        out += record.length[f];
    }
    if (record.pathLatin1) {
        for (const QChar c : path)
            *out++ = char(c.unicode());
    } else {
        std::memcpy(out, path.constData(), std::size_t(record.pathLength) * sizeof(QChar));
    }
    m_index.push_back(offset);
}

// The high half of the offset picks the block, the low half the byte in it: 0x0000000100000040 is
// byte 64 of block 1. The position is not checked.
const R7KELFiscalDumpChain::Record &R7KELFiscalDumpChain::at(int i) const
{
    const quint64 offset = m_index[std::size_t(i)];
    const char *at = m_blocks[std::size_t(offset >> 32)].bytes() + (offset & 0xFFFFFFFFu);
    return *std::launder(reinterpret_cast<const Record *>(at));
}

bool R7KELFiscalDumpChain::sortedByNumber() const
{
    for (int i = 1; i < size(); ++i) {
        if (at(i).thisNo < at(i - 1).thisNo)
            return false;
    }
    return true;
}

void R7KELFiscalDumpChain::sortByNumber()
{
    const auto number = [this](quint64 offset) {
        const char *at = m_blocks[std::size_t(offset >> 32)].bytes() + (offset & 0xFFFFFFFFu);
        return std::launder(reinterpret_cast<const Record *>(at))->thisNo;
    };
    std::stable_sort(m_index.begin(), m_index.end(),
                     [&](quint64 a, quint64 b) { return number(a) < number(b); });
}

// Passing FieldCount steps over all the fields and gives the start of the path.
const char *R7KELFiscalDumpChain::data(const Record &record, Field field)
{
    const char *at = reinterpret_cast<const char *>(&record) + sizeof(Record);
    for (int f = 0; f < field; ++f)
        at += record.length[f];
    return at;
}

QByteArray R7KELFiscalDumpChain::view(const Record &record, Field field)
{
    if (record.length[field] == 0)
        return QByteArray();
    return QByteArray::fromRawData(data(record, field), record.length[field]);
}

// The lengths are compared first, so memcmp stays within both fields. Two empty fields are equal.
bool R7KELFiscalDumpChain::equal(const Record &a, Field fa, const Record &b, Field fb)
{
    return a.length[fa] == b.length[fb] && std::memcmp(data(a, fa), data(b, fb), a.length[fa]) == 0;
}

QString R7KELFiscalDumpChain::path(const Record &record)
{
    const char *at = data(record, FieldCount);
    if (record.pathLatin1)
        return QString::fromLatin1(at, int(record.pathLength));
    QString text(int(record.pathLength), Qt::Uninitialized);
    // Copied as bytes because the path follows fields of any length and may start at an odd
    // address.
    std::memcpy(text.data(), at, std::size_t(record.pathLength) * sizeof(QChar));
    return text;
}

R7KELFiscalDumpHandler::ChainInfo R7KELFiscalDumpChain::info(const Record &record)
{
    // The draft only points at this text, so it must live until info(draft) has copied it.
    const QString path = R7KELFiscalDumpChain::path(record);
    Draft draft;
    draft.volume = record.volume;
    draft.thisNo = record.thisNo;
    draft.fiscalNo = record.fiscalNo;
    draft.nonFiscalNo = record.nonFiscalNo;
    draft.prevNo = record.prevNo;
    draft.type = record.type;
    draft.cancelled = record.cancelled;
    draft.path = &path;
    for (int f = 0; f < FieldCount; ++f)
        draft.set(Field(f), data(record, Field(f)), record.length[f]);
    return info(draft);
}

R7KELFiscalDumpHandler::ChainInfo R7KELFiscalDumpChain::info(const Draft &draft)
{
    // Makes deep copies, so the returned value depends on neither the draft nor the store. An
    // empty field gives a null array.
    const auto bytes = [&](Field field) {
        return draft.size[field] == 0 ? QByteArray() : QByteArray(draft.data[field], draft.size[field]);
    };
    R7KELFiscalDumpHandler::ChainInfo info;
    info.volume = draft.volume;
    info.thisNo = draft.thisNo;
    info.fiscalNo = draft.fiscalNo;
    info.nonFiscalNo = draft.nonFiscalNo;
    info.thisSha = bytes(ThisSha);
    info.thisSha1 = bytes(ThisSha1);
    info.prevNo = draft.prevNo;
    info.prevSha = bytes(PrevSha);
    info.type = draft.type;
    info.sig512 = bytes(Sig512);
    info.sig2048 = bytes(Sig2048);
    info.sha4sig = bytes(Sha4Sig);
    if (draft.path)
        info.path = *draft.path;
    info.cancelled = draft.cancelled;
    return info;
}
