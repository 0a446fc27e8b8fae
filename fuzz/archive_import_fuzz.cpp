// Any bytes as an archive the user imports: the import's checks, then, for an
// archive that passed them, the rebuild's entry loop into one index opened
// once per process and rolled back after each input. Invariants: no crash, no
// read past an entry's cap (the sanitizers see one), and no unsafe name in an
// archive the checks let through.
#include "R7CacheArchive.h"
#include "R7KELSideloaderPrivate.h"

#include <R7DeviceDescription.h>
#include <R7ProtMem.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    R7ProtMem index;
    R7DeviceDescription description;
    bool ready = false;

    Fixture()
    {
        index.SetPath(dir.path());
        ready = dir.isValid() && index.OpenDB();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    if (!fixture.ready)
        std::abort();
    const QString path = fixture.dir.filePath(QStringLiteral("input.zip"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    R7KELDiskCacheItem item;
    item.uniq = QStringLiteral("ABC12345678901");
    QStringList errors;
    if (!sideload::checkImport(path, item, &errors)) {
        if (errors.size() != 1)
            std::abort();
        return 0;
    }
    R7CacheArchive archive;
    if (!archive.open(path))
        std::abort();
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        if (!R7CacheArchive::isSafeEntryName(name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name))
            std::abort();
    }
    fixture.index.startTransaction();
    sideload::indexArchive(archive, fixture.index, fixture.description, item, nullptr, {});
    fixture.index.rollbackTransaction();
    return 0;
}
