#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <cerrno>

struct stat;

// How every file of a device folder is opened, by a reader or a writer: as
// the file its name leads to (a link is followed), and never waiting. A pipe,
// a socket or a device node in a file's place would hold an open(2) without
// O_NONBLOCK for ever (a pipe until a writer comes); such a name never holds
// an archive, a description or an index, so it is refused at once, as a
// folder in a file's place is.
//
// Stateless; any thread.
class R7KENGINE_EXPORT R7RegularFile
{
public:
    // errno of a name that holds neither a regular file nor a folder (a
    // pipe, a socket, a device node): the system's own answer to an open of
    // a socket.
    static constexpr int kNotRegular = ENXIO;

    // open(2) of `path` with `flags` (O_CLOEXEC added, links followed
    // unless `flags` says O_NOFOLLOW) that never waits and hands back only a
    // regular file, with its fstat(2) in *st when asked. -1 otherwise, with
    // errno: EISDIR for a folder, kNotRegular for anything else that is no
    // regular file, else the system's reason. A descriptor that only reads
    // keeps O_NONBLOCK, which a regular file's reads do not heed.
    static int open(const QString &path, int flags, struct stat *st = nullptr, unsigned mode = 0644);

    // Whether `error`, of a failed open or read, says that the name never
    // holds a regular file however often it is tried: a folder, a pipe, a
    // socket, a device node, or a loop of links. The judgement of a device
    // file takes that for damage, not for a read that failed now.
    static bool notAFile(int error) { return error == EISDIR || error == kNotRegular || error == ELOOP; }

    // What `path` names, through links, by one stat(2): 0 for a regular
    // file, EISDIR or kNotRegular for anything else there, else the errno of
    // the stat (ENOENT: nothing there, or a link to nothing).
    static int kindOf(const QString &path);
};
