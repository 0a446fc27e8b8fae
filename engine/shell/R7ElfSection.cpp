/*
 * Finds one named section in a little-endian ELF64 file and copies its bytes out. readSection
 * wraps the device in a Reader, readTable locates the section table and proves that it fits the
 * file, and the entries are then walked in order until one carries the wanted name. File bytes are
 * fetched through Reader::read, which checks the range first, and a status other than Found from
 * it ends the search. Table::entry may be used for an index below count only after readTable has
 * returned Found.
 */
#include "R7ElfSection.h"

#include <QIODevice>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <elf.h>

namespace r7elf {

namespace {

// One read of `size` bytes at `offset`, after checking both against the file.
class Reader
{
public:
    explicit Reader(QIODevice &device)
        : m_device(device)
        , m_size(device.size())
    {
    }

    quint64 size() const { return quint64(m_size); }

    // Written as a subtraction because offset + length could wrap around in 64 bits. With a size
    // of 100, offset 90 and length 20 fail since 20 > 10, while offset 100 with length 0 still
    // counts as inside.
    bool inside(quint64 offset, quint64 length) const { return offset <= size() && length <= size() - offset; }

    // NotElf when the range lies outside the file, ShortRead when the device
    // delivers less than the range.
    SectionStatus read(quint64 offset, void *into, quint64 length) const
    {
        if (!inside(offset, length))
            return SectionStatus::NotElf;
        if (!m_device.seek(qint64(offset)) || m_device.read(static_cast<char *>(into), qint64(length)) != qint64(length))
            return SectionStatus::ShortRead;
        return SectionStatus::Found;
    }

private:
    QIODevice &m_device;
    qint64 m_size;
};

struct SectionHeader
{
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// Fills the header only when the whole entry was read, converting each field from little-endian so
// that the result is the same on any host.
SectionStatus readHeader(const Reader &reader, quint64 at, SectionHeader *header)
{
    Elf64_Shdr raw;
    const SectionStatus status = reader.read(at, &raw, sizeof raw);
    if (status != SectionStatus::Found)
        return status;
    header->name = qFromLittleEndian(raw.sh_name);
    header->type = qFromLittleEndian(raw.sh_type);
    header->offset = qFromLittleEndian(raw.sh_offset);
    header->size = qFromLittleEndian(raw.sh_size);
    header->link = qFromLittleEndian(raw.sh_link);
    return SectionStatus::Found;
}

// The section table: where it starts, its entry size and count, and the
// index of the section-name table, with the extended forms ELF uses when the
// counts do not fit the file header.
struct Table
{
    quint64 offset = 0;
    quint64 entrySize = 0;
    quint64 count = 0;
    quint64 namesIndex = 0;

    // Has no overflow check of its own: it relies on readTable having shown that count entries of
    // entrySize bytes fit behind offset.
    quint64 entry(quint64 index) const { return offset + index * entrySize; }
};

SectionStatus readTable(const Reader &reader, Table *table)
{
    Elf64_Ehdr header;
    const SectionStatus status = reader.read(0, &header, sizeof header);
    if (status != SectionStatus::Found)
        return status;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return SectionStatus::NotElf;
    table->offset = qFromLittleEndian(header.e_shoff);
    table->entrySize = qFromLittleEndian(header.e_shentsize);
    table->count = qFromLittleEndian(header.e_shnum);
    table->namesIndex = qFromLittleEndian(header.e_shstrndx);
    if (table->offset == 0)
        return SectionStatus::NoSection;
    // Larger entries are accepted, because the walk steps by entrySize and reads only the leading
    // Elf64_Shdr of each. This test also keeps the division below from dividing by zero.
    if (table->entrySize < sizeof(Elf64_Shdr))
        return SectionStatus::NotElf;
    // Entry 0 holds the real values when the file header cannot: its size field is the count, its
    // link field the index of the name table. It is read before the table's bounds are known, so
    // Reader's own check covers it.
    if (table->count == 0 || table->namesIndex == SHN_XINDEX) {
        SectionHeader first;
        const SectionStatus firstStatus = readHeader(reader, table->offset, &first);
        if (firstStatus != SectionStatus::Found)
            return firstStatus;
        if (table->count == 0)
            table->count = first.size;
        if (table->namesIndex == SHN_XINDEX)
            table->namesIndex = first.link;
    }
    if (table->count == 0)
        return SectionStatus::NoSection;
    // The whole table must lie inside the file; this also bounds the loop.
    if (!reader.inside(table->offset, 0) || table->count > (reader.size() - table->offset) / table->entrySize)
        return SectionStatus::NotElf;
    if (table->namesIndex >= table->count)
        return SectionStatus::NotElf;
    return SectionStatus::Found;
}

// An SHT_NOBITS section has a size but occupies no bytes in the file, so its offset must not be
// read from.
bool hasData(const SectionHeader &header)
{
    return header.type != SHT_NOBITS && header.size > 0;
}

} // namespace

SectionStatus readSection(QIODevice &device, const QByteArray &name, qint64 maxSize, QByteArray *content)
{
    content->clear();
    if (!device.isOpen() || !device.isReadable() || device.isSequential() || name.isEmpty())
        return SectionStatus::NotElf;
    const Reader reader(device);
    Table table;
    SectionStatus status = readTable(reader, &table);
    if (status != SectionStatus::Found)
        return status;

    SectionHeader names;
    status = readHeader(reader, table.entry(table.namesIndex), &names);
    if (status != SectionStatus::Found)
        return status;
    if (!hasData(names) || !reader.inside(names.offset, names.size))
        return SectionStatus::NotElf;

    // The name as stored: its bytes and the terminating NUL.
    const QByteArray wanted = name + '\0';
    // One buffer serves every entry, since each comparison needs exactly as many bytes as the
    // wanted name with its NUL.
    QByteArray candidate(wanted.size(), Qt::Uninitialized);
    for (quint64 i = 0; i < table.count; ++i) {
        SectionHeader section;
        status = readHeader(reader, table.entry(i), &section);
        if (status != SectionStatus::Found)
            return status;
        // The first test keeps the subtraction from wrapping. With a name table of 50 bytes and an
        // 11-byte wanted name, an entry whose name starts at 45 is skipped, as only 5 bytes
        // remain.
        if (section.name >= names.size || quint64(wanted.size()) > names.size - section.name)
            continue;
        status = reader.read(names.offset + section.name, candidate.data(), quint64(candidate.size()));
        if (status != SectionStatus::Found)
            return status;
        // The NUL takes part in the comparison, so a longer name that merely begins with the
        // wanted one does not match.
        if (candidate != wanted)
            continue;
        if (!hasData(section))
            return SectionStatus::NoSection;
        // A negative maxSize is caught before the cast would turn it into a huge limit. INT_MAX
        // bounds the size because QByteArray is given an int.
        if (maxSize < 0 || section.size > quint64(maxSize) || section.size > quint64(INT_MAX))
            return SectionStatus::TooLarge;
        QByteArray bytes(int(section.size), Qt::Uninitialized);
        // Read into a local array, so that content stays empty if the section lies outside the
        // file or the device falls short.
        status = reader.read(section.offset, bytes.data(), section.size);
        if (status != SectionStatus::Found)
            return status;
        *content = bytes;
        return SectionStatus::Found;
    }
    return SectionStatus::NoSection;
}

} // namespace r7elf
