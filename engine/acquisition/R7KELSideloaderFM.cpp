// The fiscal-memory rebuild of a virtual device from the journal files in its
// cache archive.
#include "R7KELDiskCache.h"
#include "R7KELSideloader.h"
#include "R7KELSideloaderPrivate.h"
#include "R7Log.h"

#include <QDir>
#include <QFileInfo>

bool R7KELSideloader::processFMBuild(const QString &folder)
{
    const R7KELDiskCacheItem item = d->cache->getItemByPath(folder);
    const QString archivePath = QDir(folder).filePath(QStringLiteral("cache"));
    if (item.path.isEmpty() || !QFileInfo::exists(archivePath)) {
        R7LOG(10) << "Cache does not exist: " << archivePath;
        d->errors.append(tr("Plik archiwum nie istnieje. Plik: %1").arg(archivePath));
        return true;
    }
    // Seam: the rebuild feeds the fiscal dump handler, which this build does
    // not have yet. Until it does, the request fails with a message and no data.
    R7LOG(-10) << "Fiscal memory rebuild is not available in this build";
    d->errors.append(tr("Odbudowa pamięci fiskalnej nie jest dostępna."));
    return true;
}
