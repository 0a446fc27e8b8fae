// Any bytes as a cache archive: open, list, look every name up in other letter
// case, read every entry with a 1 MiB cap, and list it as the disk cache does.
// Nothing may crash, hang or allocate past the cap. Read in order, without
// the name index, the archive opens or fails alike and gives the same entries
// and bytes.
#include "R7CacheArchive.h"
#include "R7KELDiskCacheItem.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    R7CacheArchive archive;
    R7CacheArchive inOrder;
    const bool opened = archive.open(path);
    if (inOrder.open(path, R7CacheArchive::Reading::InOrder) != opened || inOrder.errorCode() != archive.errorCode()
        || inOrder.count() != archive.count())
        std::abort();
    if (opened) {
        for (int i = 0; i < archive.count(); ++i) {
            const R7CacheArchive::Entry e = archive.entry(i);
            const int found = archive.indexOf(e.name.toLower());
            if (found < 0 || archive.indexOf(e.name.toUpper()) != found)
                std::abort();
            const auto bytes = archive.read(i, qint64(1) << 20);
            if (bytes && bytes->size() > (1 << 20))
                std::abort();
            R7CacheArchive::isSafeEntryName(e.name);
            const R7CacheArchive::Entry walked = inOrder.entry(i);
            if (walked.name != e.name || walked.size != e.size || walked.compressedSize != e.compressedSize
                || walked.method != e.method || walked.mtime != e.mtime
                || walked.externalAttributes != e.externalAttributes || inOrder.read(i, qint64(1) << 20) != bytes)
                std::abort();
        }
        archive.deadBytes();
    }
    R7KELDiskCacheItem item;
    item.scanCache(path);
    return 0;
}
