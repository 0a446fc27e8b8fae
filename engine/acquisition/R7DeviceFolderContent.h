#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QStringList>

class R7DeviceFileCheck;

// What the names in a folder under "<data>/cache" say it is, by its
// listing alone (R7DeviceFileCheck::listing): the one rule by which the
// start-up scan lists a folder, and by which the making of a new device's
// folder (R7DeviceFolderSteps::createNewFolder) looks for one that may hold
// the device already. So whatever may refuse a new device, or be named as
// holding one, is in the list, where the user can open it (and learn why it
// cannot be read) or remove it; and a folder that is no device's (a user's
// own, empty or with files of another kind) refuses nothing.
//
// Stateless; any thread.
class R7KENGINE_EXPORT R7DeviceFolderContent
{
public:
    // A device's folder: it holds a description or its backup, a write's
    // mark (or the old state a write that replaces the folder set aside),
    // or an archive or its backup, and is no orphan the scan removes.
    static bool holdsDevice(const QString &name, const QStringList &names);
    // A folder a writer left without a description beside an archive, which
    // the scan removes when no mark and no backup is there (holdsBackup): its
    // index without an archive or a description, a new device's write that never got its
    // description, or the empty folder of one cut off right after it was
    // made (named by a UUID). Anything else a user may have put there stays.
    static bool isOrphan(const QString &name, const QStringList &names);
    // A backup, or what a write that replaces the folder set aside.
    static bool holdsBackup(const QStringList &names);
    // Every name in `folder`, its folders among them (a folder in a file's
    // place, as a mark that is no file, is there all the same), sorted: the
    // listing the rules above take.
    static R7DeviceFileCheck listNames(const QString &folder, QStringList *names);
};
