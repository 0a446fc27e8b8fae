/*
 * Decides for one entry of a device listing whether to descend, fetch or skip it. classify filters
 * by type and name, builds the device path, and for a file derives the cache path and has changed
 * compare it with the cached entries. No state is kept between calls, and reading a cached copy
 * back is left to the caller's callback.
 */
#include "R7KELReadoutScan.h"

#include <FSPEntry.h>

const QStringList &R7KELReadoutScan::firmwareNames()
{
    static const QStringList names { QStringLiteral("FIRMWARE.DAT"), QStringLiteral("FIRMWARE.OLD"),
                                     QStringLiteral("FIRMWARE.ENC"), QStringLiteral("FIRMWARE.NFE") };
    return names;
}

bool R7KELReadoutScan::isValidName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A separator inside a name would move the joined path to another directory and upset the
    // depth count.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

QString R7KELReadoutScan::cachePath(const QString &devicePath, qint32 volume)
{
    if (devicePath.startsWith(QLatin1String("EJ0")))
        return QString::number(volume) + QLatin1Char('/') + devicePath;
    return devicePath;
}

bool R7KELReadoutScan::changed(const QString &cachePath, quint64 size, quint32 rawTime,
                               const QMap<QString, CacheEntryInfo> &entries, const CopyReadable &readable)
{
    // The lookup is in upper case, so the map's keys must be upper case too.
    const auto it = entries.constFind(cachePath.toUpper());
    if (it == entries.constEnd())
        return true;
    // The archive keeps the low 32 bits of a size, as the listing's peers do.
    const bool sizeDiffers = it->size != qint32(quint32(size & 0xFFFFFFFFu));
    const bool timeDiffers = it->date != qint64(rawTime);
    // The device rewrites its fiscal-memory data files in place: only a
    // different size means new records.
    const bool timeCounts = !cachePath.startsWith(QLatin1String("FMEM")) || cachePath.endsWith(QLatin1String("SIG"));
    // FMEM/CERT.DAT with a new time but the same size goes on to the copy check; FMEM/CERT.DAT.SIG
    // with a new time is fetched.
    if (sizeDiffers || (timeCounts && timeDiffers))
        return true;
    // Only a copy that reads back spares the download.
    return readable && !readable(it->index);
}

R7KELReadoutScan::Outcome R7KELReadoutScan::classify(const QString &directory, const FSPEntry &entry, qint32 volume,
                                                     const QMap<QString, CacheEntryInfo> &entries,
                                                     const QStringList &firmware, const CopyReadable &readable)
{
    Outcome out;
    const QString name = entry.name();
    if (entry.type() != 1 && entry.type() != 2)
        return out;
    if (entry.type() == 2 && (name == QLatin1String(".") || name == QLatin1String(".."))) {
        out.decision = Decision::Dots;
        return out;
    }
    if (!isValidName(name)) {
        out.decision = Decision::Invalid;
        return out;
    }
    out.devicePath = directory + QLatin1Char('/') + name;
    if (entry.type() == 2) {
        // Separators give the depth: EJ0/A counts 1, EJ0/A/B counts 2.
        out.decision = out.devicePath.count(QLatin1Char('/')) > kMaxDepth ? Decision::TooDeep : Decision::Descend;
        return out;
    }
    const bool journal = out.devicePath.startsWith(QLatin1String("EJ0"));
    out.cachePath = cachePath(out.devicePath, volume);
    // Tested before the firmware list, so a firmware file already cached unchanged is reported as
    // the same, not as blacklisted.
    if (!changed(out.cachePath, entry.size(), entry.rawTime(), entries, readable))
        out.decision = Decision::SkipSame;
    else if (firmware.contains(name.toUpper()))
        out.decision = Decision::Blacklisted;
    else
        out.decision = journal ? Decision::Journal : Decision::FiscalMemory;
    return out;
}
