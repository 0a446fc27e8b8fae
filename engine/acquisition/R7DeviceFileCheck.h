#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <QStringList>

class QJsonObject;

// How one file of a device folder reads now: the one judgement that
// recovery, the start of every write, the start-up scan and opening a device
// make of the archive ("cache"), the description ("device.json"), the index
// ("documents.db") and their backups.
//
// A read that the system refused (EACCES: a file another user owns) or failed
// (EIO: a failing disk) says nothing of the file's bytes. Such a file is
// never taken for a damaged one: nothing is removed, put back, set aside or
// replaced on its word, and whoever needed it says which file it is and why
// it cannot be read. Only bytes that were read and are not what the file's
// name says are damage.
//
// A look (is the file there?) is such a judgement too: only the system's
// "no such file" (ENOENT, ENOTDIR) makes a file missing. A look that failed
// otherwise (EIO of a failing disk, ESTALE of a network share, ENOMEM) says
// nothing, and is Unreadable like a failed read. So is a listing of the
// folder that failed: a name it did not give may still be there.
//
// A link in a file's place is judged as the file it names, by every judgement
// but look(): a link to a sound archive is a sound archive (a link to nothing
// never reads: Damaged). Anything that is no regular file (a folder, a pipe,
// a socket, a device node) never reads as one either: Damaged, judged
// without waiting on it (R7RegularFile).
//
// A plain value; the judging functions are stateless, for any thread.
class R7KENGINE_EXPORT R7DeviceFileCheck
{
public:
    enum class State {
        Missing, // no such file
        Sound, // read, and it is what its name says
        Damaged, // its bytes were read, and they are not
        Unreadable, // a look, an open or a read failed: nothing is known of its bytes
        Present, // a look found it (a file, a folder, a link to anything): its bytes not judged
    };

    State state = State::Missing;
    QString path;
    // errno of the open or read that failed; 0 where SQLite said why (`why`).
    int error = 0;
    // What failed, for the log and where there is no errno.
    QString why;

    bool missing() const { return state == State::Missing; }
    bool sound() const { return state == State::Sound; }
    bool damaged() const { return state == State::Damaged; }
    bool unreadable() const { return state == State::Unreadable; }
    // Found by a look, or judged from its bytes.
    bool there() const { return state == State::Present || state == State::Sound || state == State::Damaged; }
    QString fileName() const;
    // The system's reason in Polish: "brak dostępu", "błąd wejścia-wyjścia".
    QString reason() const;
    // "<path>: <why>", for the log.
    QString logText() const;

    // Whether `path` is there, by one lstat(): Present, Missing or
    // Unreadable. A link is there as a name, whatever it points to.
    static R7DeviceFileCheck look(const QString &path);
    // Whether `path` is a file that can be opened as one, by one stat()
    // through any link: Present for a regular file, Damaged for anything
    // else in its place (a folder, a pipe, a link to nothing: it never
    // reads), Missing or Unreadable as look() says.
    static R7DeviceFileCheck file(const QString &path);
    // Every name in `folder` but "." and "..", sorted: those of folders (and
    // of links to folders) into *folders where asked for, else left out; the
    // rest (files, links to anything else, pipes) into *files. Sound, Missing where the folder is not there, or
    // Unreadable where the system's listing failed, even part-way.
    static R7DeviceFileCheck listing(const QString &folder, QStringList *files, QStringList *folders = nullptr);

    // The archive opened with its whole directory read. Bytes that are no
    // archive are read twice before they are called damaged: a second
    // reading costs nothing where the first was right.
    static R7DeviceFileCheck archive(const QString &path);
    // Only the archive's end records, one read from its end: Sound where they
    // place a directory inside the file (the directory itself not read),
    // Damaged where they place none (an archive cut short).
    static R7DeviceFileCheck archiveEnd(const QString &path);
    // A description: a JSON object with members, at most 1 MiB. *object gets
    // it when it is sound.
    static R7DeviceFileCheck description(const QString &path, QJsonObject *object = nullptr);
    // What tells whose device a folder holds: its description, or where that
    // is missing or damaged, the backup recovery would put back. Unreadable
    // where the one that decides cannot be read now.
    static R7DeviceFileCheck folderDescription(const QString &folder, QJsonObject *object = nullptr);
    // The index of `folder`: its committed state read by SQLite (a journal a
    // cut-off writer left is played back), Damaged where SQLite proves it so.
    static R7DeviceFileCheck index(const QString &folder);
    // The index of `folder` that could not be read now, with SQLite's text.
    static R7DeviceFileCheck unreadableIndex(const QString &folder, const QString &why);
};
