#pragma once

#include "r7kengine_export.h"

#include <QString>

// Which file a device's archive path names now, and how far it was written:
// the file's device, inode, size and modification time. A writer that
// appends to the archive (its entries go over the old directory) or renames
// another archive over it changes the stamp; so a reader that keeps an
// archive open, or began an action on it, can tell that the file on the disk
// is no longer the one whose directory it read. A value; any thread.
class R7KENGINE_EXPORT R7ArchiveStamp
{
public:
    // Invalid when the file cannot be looked at (it is missing): such a
    // stamp equals no other.
    static R7ArchiveStamp of(const QString &path);
    bool isValid() const { return m_valid; }
    bool operator==(const R7ArchiveStamp &other) const;
    bool operator!=(const R7ArchiveStamp &other) const { return !(*this == other); }

private:
    bool m_valid = false;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    long long m_size = 0;
    long long m_modifiedNs = 0;
};
