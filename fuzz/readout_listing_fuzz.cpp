// Any listing a device may send, through the readout's per-entry decision.
// Input: a directory selector, a volume byte, listing records
// (type, size, time, name length, name) up to the separator FF FF, then
// cached entries (size, time, name length, name). Invariants: no path leaves
// "FMEM/" or "<volume>/EJ0/", no path component is empty or "..", no control
// character, no directory deeper than the bound, no crash.
#include "R7KELReadoutScan.h"

#include <FSPEntry.h>

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

const char *const kDirectories[] = { "FMEM", "EJ0", "EJ0/DOC/0/00/00", "EJ0/1/2/3/4/5/6/7", "EJ0/1/2/3/4/5/6/7/8" };

struct Reader
{
    const uint8_t *p;
    const uint8_t *end;
    bool take(size_t n) const { return size_t(end - p) >= n; }
    quint8 u8() { return *p++; }
    quint32 u32()
    {
        const quint32 v = qFromLittleEndian<quint32>(p);
        p += 4;
        return v;
    }
    QString name()
    {
        const size_t length = u8();
        const size_t n = std::min<size_t>(length, size_t(end - p));
        const QString s = QString::fromLatin1(reinterpret_cast<const char *>(p), int(n));
        p += n;
        return s;
    }
};

void checkPath(const QString &path, const QString &root)
{
    if (path.isEmpty())
        return;
    if (!path.startsWith(root))
        std::abort();
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            std::abort();
    }
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\'))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QString directory = QString::fromLatin1(kDirectories[data[0] % (sizeof kDirectories / sizeof *kDirectories)]);
    const qint32 volume = qint32(data[1] % 16);
    const uint8_t *sep = data + 2;
    while (sep + 1 < data + size && !(sep[0] == 0xFF && sep[1] == 0xFF))
        ++sep;
    QMap<QString, CacheEntryInfo> entries;
    Reader cached { std::min(sep + 2, data + size), data + size };
    while (cached.take(9)) {
        CacheEntryInfo info;
        info.size = qint32(cached.u32());
        info.date = cached.u32();
        entries.insert(cached.name().toUpper(), info);
    }
    Reader listing { data + 2, sep };
    while (listing.take(10)) {
        const qint32 type = listing.u8() % 4;
        const quint32 entrySize = listing.u32();
        const quint32 time = listing.u32();
        const FSPEntry entry(time, listing.name(), type, entrySize);
        const R7KELReadoutScan::Outcome out = R7KELReadoutScan::classify(directory, entry, volume, entries);
        using D = R7KELReadoutScan::Decision;
        switch (out.decision) {
        case D::Journal:
            checkPath(out.cachePath, QString::number(volume) + QLatin1String("/EJ0/"));
            break;
        case D::FiscalMemory:
            checkPath(out.cachePath, QStringLiteral("FMEM/"));
            break;
        case D::Descend:
            if (out.devicePath.count(QLatin1Char('/')) > R7KELReadoutScan::kMaxDepth)
                std::abort();
            checkPath(out.devicePath, directory + QLatin1Char('/'));
            break;
        default:
            checkPath(out.cachePath, directory.startsWith(QLatin1String("FMEM"))
                                         ? QStringLiteral("FMEM/")
                                         : QString::number(volume) + QLatin1String("/EJ0/"));
            break;
        }
    }
    return 0;
}
