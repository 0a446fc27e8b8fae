#pragma once

#include "R7KELDiskCacheItem.h"
#include "r7kengine_export.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class FSPEntry;

// The readout's decision on one entry of a device listing, kept apart from the
// session so that it can be tested and fuzzed on its own. Names come from the
// device: a name that could make a path leave its root never becomes one.
//
// Stateless and reentrant.
class R7KENGINE_EXPORT R7KELReadoutScan
{
public:
    // Directories deeper than this below "FMEM" or "EJ0" are not listed.
    static constexpr int kMaxDepth = 8;
    // A real journal holds about 100 000 directories; more ends the scan.
    static constexpr qint64 kMaxDirectories = 1000000;

    enum class Decision {
        Dots,         // "." or ".." listed as a directory: passed over quietly
        Descend,      // a directory to list (devicePath)
        TooDeep,      // a directory below kMaxDepth
        Journal,      // a changed file below "EJ0"
        FiscalMemory, // a changed file elsewhere
        SkipSame,     // unchanged since the cached copy
        Blacklisted,  // changed firmware
        Invalid,      // a name that must not become a path
        Other,        // neither file nor directory
    };
    struct Outcome
    {
        Decision decision = Decision::Other;
        QString devicePath;
        QString cachePath;
    };

    // The firmware files that are never fetched (upper case).
    static const QStringList &firmwareNames();
    // False for an empty name, "." and "..", and names holding "/", "\\" or a
    // control character.
    static bool isValidName(const QString &name);
    // Where a fetched file goes in the archive and the index: journal paths
    // get the volume in front.
    static QString cachePath(const QString &devicePath, qint32 volume);
    // Whether the cached copy at an archive index reads back whole.
    using CopyReadable = std::function<bool(int index)>;
    // The rule that spares unchanged files a download. A file whose cached
    // copy matches but does not read back counts as changed: `readable`, when
    // given, is asked only about a file the rule would skip.
    static bool changed(const QString &cachePath, quint64 size, quint32 rawTime,
                        const QMap<QString, CacheEntryInfo> &entries, const CopyReadable &readable = {});
    static Outcome classify(const QString &directory, const FSPEntry &entry, qint32 volume,
                            const QMap<QString, CacheEntryInfo> &entries,
                            const QStringList &firmware = firmwareNames(), const CopyReadable &readable = {});
};
