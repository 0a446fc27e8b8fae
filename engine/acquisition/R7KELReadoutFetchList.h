#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// One file the readout fetches: where it is on the device, and its listed
// time and size (size -1 when nothing was listed: the fixed list). Its place
// in the archive follows from the path (R7KELReadoutScan::cachePath).
struct ToRead
{
    QString devicePath;
    quint32 mtime = 0; // seconds since 1970 UTC
    qint64 size = -1;
};

// The files a readout is to fetch, in the order the scan found them. A
// device holds millions of files, and the list lives through the whole
// download beside the archive writer's own directory, which grows as the
// list is read: so a file costs a fixed 24-byte record and its path packed
// into a shared buffer (a byte a character for the Latin-1 names devices
// send, two for any other name) instead of a record of QStrings with an
// allocation each, and the files already fetched give their memory back.
//
// One thread at a time.
class R7KENGINE_EXPORT R7KELReadoutFetchList
{
public:
    R7KELReadoutFetchList();
    ~R7KELReadoutFetchList();
    R7KELReadoutFetchList(const R7KELReadoutFetchList &) = delete;
    R7KELReadoutFetchList &operator=(const R7KELReadoutFetchList &) = delete;

    void append(const ToRead &file);
    // Every file appended since the last clear(), released ones included.
    qint64 count() const;
    bool isEmpty() const { return count() == 0; }
    // The file as appended; i in [0, count()), not released.
    ToRead at(qint64 i) const;
    // The files before i will not be read again: their memory goes back,
    // a block of files at a time.
    void releaseBefore(qint64 i);
    // Empties the list and gives all its memory back.
    void clear();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
