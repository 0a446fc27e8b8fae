#include "R7DeviceFolderContent.h"

#include "R7DeviceFileCheck.h"
#include "R7FolderRecovery.h"
#include "R7FolderWriteMark.h"

#include <QUuid>

#include <algorithm>

namespace {

const QString kCache = QStringLiteral("cache");
const QString kDeviceJson = QStringLiteral("device.json");
const QString kDocumentsDb = QStringLiteral("documents.db");
const QString kBackup = QStringLiteral(".bak");

// A file a writer of a device folder makes.
bool isWriterFile(const QString &name)
{
    return name == kCache || name == kDeviceJson || name.startsWith(kDocumentsDb)
        || name == R7FolderWriteMark::fileName() || R7FolderRecovery::isTemporary(name);
}

// A file that only a device's folder holds: its description, its archive,
// a write's mark, each with its backup, or what a write that replaces the
// folder set aside.
bool isDeviceFile(const QString &name)
{
    for (const QString &file : { kDeviceJson, kCache, R7FolderWriteMark::fileName() }) {
        if (name == file || name == file + kBackup)
            return true;
    }
    return R7FolderRecovery::isSetAside(name);
}

// A description (an import whose recovery is undecided may have it only in
// its backup yet) beside an archive, or the archive a write that replaces it
// set aside.
bool isDescribed(const QStringList &names)
{
    return (names.contains(kDeviceJson) || names.contains(kDeviceJson + kBackup))
        && (names.contains(kCache) || names.contains(kCache + QStringLiteral(".unopenable")));
}

} // namespace

bool R7DeviceFolderContent::holdsDevice(const QString &name, const QStringList &names)
{
    if (isOrphan(name, names) && !holdsBackup(names) && !names.contains(R7FolderWriteMark::fileName()))
        return false;
    return std::any_of(names.cbegin(), names.cend(), isDeviceFile);
}

bool R7DeviceFolderContent::isOrphan(const QString &name, const QStringList &names)
{
    if (isDescribed(names))
        return false;
    if (names.contains(kDocumentsDb))
        return true;
    if (names.contains(kDeviceJson))
        return false;
    if (names.isEmpty())
        return !QUuid::fromString(name).isNull();
    return std::all_of(names.cbegin(), names.cend(), isWriterFile);
}

bool R7DeviceFolderContent::holdsBackup(const QStringList &names)
{
    return std::any_of(names.cbegin(), names.cend(), [](const QString &file) {
        return file.endsWith(QLatin1String(".bak")) || file.endsWith(QLatin1String(".bak.part"))
            || R7FolderRecovery::isSetAside(file);
    });
}

R7DeviceFileCheck R7DeviceFolderContent::listNames(const QString &folder, QStringList *names)
{
    QStringList folders;
    const R7DeviceFileCheck listed = R7DeviceFileCheck::listing(folder, names, &folders);
    *names += folders;
    names->sort();
    return listed;
}
