#pragma once

// What a helper program did on the disk, as strace saw it from outside: the
// writes, syncs, renames and removals below a folder, in the order they
// returned, and the rules of the cache writer protocol (R7KELDiskCache.h)
// checked on them. Also strace's fault injection: a sync that fails with EIO,
// an open or a read of a file that fails (EIO, EACCES), and a kill at one
// call.
#include "Process.h"

#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVector>

namespace syscalltrace {

struct Event
{
    enum Kind { Write, Sync, Rename, Remove };
    Kind kind = Write;
    QString path;
    QString to; // of a rename
};

// The environment of a traced program: LeakSanitizer stops the world with a
// ptrace of its own, which a process that strace already traces can not do.
inline QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + ':') + "detect_leaks=0");
    return env;
}

// strace's arguments before a program: every thread's writes, syncs, renames
// and removals, with the paths of their descriptors, into `log`.
inline QStringList recordingInto(const QString &log)
{
    return { "-f", "-qq", "-y", "-s", "0", "-e", "signal=none", "-o", log, "-e",
             "trace=open,openat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,copy_file_range,sendfile,"
             "fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat" };
}

// strace's arguments before a program: the `call` (fsync or fdatasync) of
// `path` fails with EIO, as on a disk that lost the write-back; every one, or
// only the `nth` (from 1).
inline QStringList failingSync(const QString &call, const QString &path, int nth = 0)
{
    const QString when = nth > 0 ? ":when=" + QString::number(nth) : QString();
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":error=EIO" + when,
             "-P", path };
}

// strace's arguments before a program: the `calls` (a set such as
// "unlink,unlinkat") that reach `path` fail with `error` (EIO, ENOSPC):
// every one, or only the `nth` (from 1).
inline QStringList failingAt(const QString &calls, const QString &path, const QString &error, int nth = 0)
{
    const QString when = nth > 0 ? ":when=" + QString::number(nth) : QString();
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e", "inject=" + calls + ":error=" + error + when,
             "-P", path };
}

// strace's arguments before a program: it is killed (SIGKILL) at the `nth`
// (from 1) of the `calls` (a set such as "rename,renameat,renameat2") that
// reach `path`, as a crash, the user or the end of a session would stop it.
inline QStringList killedAt(const QString &calls, const QString &path, int nth)
{
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
             "inject=" + calls + ":signal=KILL:when=" + QString::number(nth), "-P", path };
}

// strace's arguments before a program: the `calls` ("open,openat" for the
// opens, "read,pread64" for the reads) that reach `path` fail with `error`
// ("EIO", "EACCES"), as on a file the system refuses or a disk that fails:
// those that `when` names, as strace takes it ("1", "1..4", "7+") and counts
// them (in each thread on its own, among the calls that reach `path`), or
// every one when it is empty. strace writes each of those calls to `log`
// (/dev/null when empty), a failure it made marked "(INJECTED)": injected()
// tells whether the fault was hit.
inline QStringList failingCalls(const QString &calls, const QString &path, const QString &error,
    const QString &when = QString(), const QString &log = QString())
{
    return { "-f", "-qq", "-e", "signal=none", "-o", log.isEmpty() ? QStringLiteral("/dev/null") : log, "-e",
        "trace=" + calls, "-e", "inject=" + calls + ":error=" + error + (when.isEmpty() ? QString() : ":when=" + when),
        "-P", path };
}

// Whether strace made a call fail in the run that wrote `log` (failingCalls).
inline bool injected(const QString &log)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("(INJECTED)");
}

// The same at the `nth` call of one thread whatever its path: for a file whose
// path is not known before the run (a new device's folder), with `nth` from
// ordinalOf() on a recording of an earlier run. strace counts each thread's
// calls on its own, so it kills at the same point of the same thread.
inline QStringList killedAtCall(const QString &call, int nth)
{
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
             "inject=" + call + ":signal=KILL:when=" + QString::number(nth) };
}

// In a recording (recordingInto), the number of the first `call` whose first
// argument is a path (or a descriptor of one) that `wanted` accepts, among the
// calls of `call` its thread made (from 1); 0 when there is none.
template<typename Wanted>
int ordinalOf(const QString &log, const QString &call, Wanted wanted)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The call's first argument: a descriptor with its path, or a path.
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\s+(\\w+)\\((?:\\d+<([^>]*)>|\"([^\"]*)\")"));
    QHash<QString, int> counts; // thread -> calls so far
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(file.readLine()));
        if (!m.hasMatch() || m.captured(2) != call)
            continue;
        const int n = ++counts[m.captured(1)];
        if (wanted(m.captured(3).isEmpty() ? m.captured(4) : m.captured(3)))
            return n;
    }
    return 0;
}

// Runs the program under strace with the arguments before it.
// strace's arguments before a program: every read of a directory's entries
// (getdents64) waits `ms` first, as on a slow network share, so that a
// listing of a few hundred folders takes a minute.
inline QStringList slowDirectoryReads(int ms)
{
    return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=getdents64", "-e",
             "inject=getdents64:delay_enter=" + QString::number(ms * 1000) };
}

inline testkit::ProcessResult run(const QStringList &straceArguments, const QString &program, const QStringList &args,
                                  const QProcessEnvironment &env = environment())
{
    return testkit::runProcess(QStringLiteral("strace"), straceArguments + QStringList { program } + args, {}, env);
}

// The lines of a log with every call on one line: strace splits a call
// another thread interrupted into "<unfinished ...>" and "<... name resumed>".
inline QStringList wholeCalls(const QString &log)
{
    QStringList lines;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QHash<QString, QString> started; // thread -> the start of its interrupted call
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QString thread = line.section(' ', 0, 0);
        const int unfinished = line.indexOf(QLatin1String(" <unfinished ...>"));
        if (unfinished > 0) {
            started[thread] = line.left(unfinished);
            continue;
        }
        const int resumed = line.indexOf(QLatin1String(" resumed>"));
        if (line.contains(QLatin1String("<... ")) && resumed > 0)
            line = started.take(thread) + line.mid(resumed + 9);
        lines << line;
    }
    return lines;
}

// One call of a recording (recordingInto) that returned, failed or not.
struct Call
{
    QString thread;
    QString name;
    QString descriptor; // the path of the first argument when it is a descriptor
    QStringList paths; // the quoted arguments
    QStringList arguments; // as strace shows them, split at ", "
    int ordinal = 0; // among the calls of this name its thread made, from 1, as strace counts them
};

inline QVector<Call> calls(const QString &log)
{
    QVector<Call> calls;
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\s+(\\w+)\\((.*)\\)\\s+=\\s+-?\\d+"));
    static const QRegularExpression descriptor(QStringLiteral("^\\d+<([^>]*)>"));
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QHash<QString, int> counts; // thread and call -> calls so far
    for (const QString &text : wholeCalls(log)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        Call call;
        call.thread = m.captured(1);
        call.name = m.captured(2);
        const QString arguments = m.captured(3);
        call.arguments = arguments.split(QStringLiteral(", "));
        call.descriptor = descriptor.match(arguments).captured(1);
        for (auto it = quoted.globalMatch(arguments); it.hasNext();)
            call.paths << it.next().captured(1);
        call.ordinal = ++counts[call.thread + ' ' + call.name];
        calls << call;
    }
    return calls;
}

// One rename or removal that a recorded run (recordingInto) made in a folder,
// as strace finds it again in another run of the same program on a copy of
// that folder: by the path it names and how many calls of its set named
// that path before, or, for a name each run makes anew (a temporary of
// QTemporaryFile or QSaveFile), by its number among its thread's calls of
// that name (killedAtCall).
struct FolderStep
{
    QString calls; // strace's set: "rename,renameat,renameat2" or "unlink,unlinkat"
    QString name; // the file it names first, in the folder
    int nth = 0; // among the calls of the set that named that path in its thread, from 1
    QString call; // the call itself
    int ordinal = 0; // among the calls of that name its thread made
    bool temporary = false;
    QString text; // "rename cache.bak cache", "remove writing"

    QStringList killed(const QString &folder) const
    {
        return temporary ? killedAtCall(call, ordinal) : killedAt(calls, folder + "/" + name, nth);
    }
    // Fails instead, with `error`, and the run goes on.
    QStringList failing(const QString &folder, const QString &error) const
    {
        if (!temporary)
            return failingAt(calls, folder + "/" + name, error, nth);
        return { "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                 "inject=" + call + ":error=" + error + ":when=" + QString::number(ordinal) };
    }
};

// The calls of the log that succeeded on a path below `root` (or on `root`).
// A link of an unnamed file (O_TMPFILE, as QSaveFile makes its temporary
// where it can) into the folder reads as its rename.
inline QVector<Event> read(const QString &log, const QString &root)
{
    QVector<Event> events;
    static const QRegularExpression call(
        QStringLiteral("^\\d+\\s+(\\w+)\\((.*)\\)\\s+=\\s+(-?\\d+)(?:<([^>]*)>)?"));
    static const QRegularExpression procFd(QStringLiteral("^/proc/self/fd/(\\d+)$"));
    static const QRegularExpression descriptor(QStringLiteral("^\\d+<([^>]*)>"));
    static const QRegularExpression quoted(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    const QSet<QString> writes { "write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fallocate" };
    const QSet<QString> syncs { "fsync", "fdatasync" };
    const auto below = [&root](const QString &path) { return path == root || path.startsWith(root + '/'); };
    QHash<QString, QString> descriptors; // the helper's open files: its threads share them
    for (const QString &line : wholeCalls(log)) {
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch() || m.captured(3).toLongLong() < 0)
            continue;
        const QString name = m.captured(1);
        const QString arguments = m.captured(2);
        if (name == "open" || name == "openat") {
            descriptors.insert(m.captured(3), m.captured(4));
            continue;
        }
        Event event;
        if (writes.contains(name) || syncs.contains(name) || name == "copy_file_range" || name == "sendfile") {
            // copy_file_range and sendfile write to their second descriptor.
            QString target = arguments;
            if (name == "copy_file_range" || name == "sendfile")
                target = arguments.section(QLatin1String(", "), name == "sendfile" ? 0 : 2);
            const QRegularExpressionMatch d = descriptor.match(target);
            if (!d.hasMatch())
                continue;
            event.kind = syncs.contains(name) ? Event::Sync : Event::Write;
            event.path = d.captured(1);
        } else {
            QStringList paths;
            for (auto it = quoted.globalMatch(arguments); it.hasNext();)
                paths << it.next().captured(1);
            if (paths.isEmpty() || (name == "unlinkat" && arguments.contains(QLatin1String("AT_REMOVEDIR"))))
                continue;
            const bool link = name.startsWith(QLatin1String("link"));
            event.kind = name.startsWith(QLatin1String("rename")) || link ? Event::Rename : Event::Remove;
            event.path = paths.at(0);
            if (event.kind == Event::Rename)
                event.to = paths.value(1);
            const QRegularExpressionMatch fd = procFd.match(event.path);
            if (link && fd.hasMatch())
                event.path = descriptors.value(fd.captured(1));
        }
        if (below(event.path) || (event.kind == Event::Rename && below(event.to)))
            events << event;
    }
    return events;
}

inline QString folderOf(const QString &path)
{
    return path.section('/', 0, -2);
}

// Where the events break the writer protocol, one text per finding (by the
// files' names):
//  - a file is synced before it is renamed into place;
//  - a backup ("*.bak") made by a rename is on the disk (its folder synced)
//    before the file it backs up changes;
//  - when a backup is removed, every file written in its folder is synced
//    since, and every rename in it is followed by a sync of the folder;
//  - nothing in the folder is written or renamed after a backup was removed;
//  - at the end, every written file is synced and every rename's folder too.
inline QStringList violations(const QVector<Event> &events)
{
    QStringList found;
    const auto base = [](const QString &path) { return path.section('/', -1); };
    struct File
    {
        int written = -1;
        int synced = -1;
        bool dirty() const { return written > synced; }
    };
    QHash<QString, File> files; // the files written, under their current names
    QHash<QString, QString> renamedInto; // folder -> a rename into it not yet on the disk
    QHash<QString, QString> newBackups; // original -> its backup, not yet on the disk
    QSet<QString> backupsRemoved; // folders
    const auto changes = [&](const QString &path, const QString &what) {
        if (newBackups.contains(path))
            found << what + " before its backup " + base(newBackups.value(path)) + " was on the disk";
        if (backupsRemoved.contains(folderOf(path)))
            found << what + " after a backup in its folder was removed";
    };
    for (int i = 0; i < events.size(); ++i) {
        const Event &e = events.at(i);
        switch (e.kind) {
        case Event::Write:
            changes(e.path, "write to " + base(e.path));
            files[e.path].written = i;
            break;
        case Event::Sync:
            if (files.contains(e.path))
                files[e.path].synced = i;
            renamedInto.remove(e.path);
            for (auto it = newBackups.begin(); it != newBackups.end();) {
                if (folderOf(it.key()) == e.path)
                    it = newBackups.erase(it);
                else
                    ++it;
            }
            break;
        case Event::Rename: {
            if (files.value(e.path).dirty())
                found << base(e.path) + " renamed to " + base(e.to) + " before it was synced";
            changes(e.to, "rename over " + base(e.to));
            changes(e.path, "rename of " + base(e.path));
            const File moved = files.take(e.path);
            files.remove(e.to);
            if (moved.written >= 0)
                files.insert(e.to, moved);
            renamedInto.insert(folderOf(e.to), base(e.path) + " -> " + base(e.to));
            if (e.to.endsWith(QLatin1String(".bak")))
                newBackups.insert(e.to.chopped(4), e.to);
            break;
        }
        case Event::Remove:
            if (e.path.endsWith(QLatin1String(".bak"))) {
                const QString folder = folderOf(e.path);
                if (renamedInto.contains(folder))
                    found << base(e.path) + " removed before the rename " + renamedInto.value(folder)
                                 + " was on the disk";
                for (auto it = files.cbegin(); it != files.cend(); ++it) {
                    if (folderOf(it.key()) == folder && it->dirty())
                        found << base(e.path) + " removed before " + base(it.key()) + " was synced";
                }
                backupsRemoved.insert(folder);
            }
            files.remove(e.path);
            break;
        }
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it->dirty())
            found << base(it.key()) + " never synced after its last write";
    }
    for (auto it = renamedInto.cbegin(); it != renamedInto.cend(); ++it)
        found << "the rename " + it.value() + " never followed by a sync of its folder";
    found.removeDuplicates();
    return found;
}

// The events in one folder as short texts, runs of writes to one file as
// one: "write cache", "sync cache", "sync ." (the folder), "sync .." (its
// parent), "rename cache.bak.part cache.bak", "remove cache.bak". A temporary
// of QSaveFile or QFile::copy for "device.json" reads "device.json.~"; its
// rename to itself (a link, then a rename) is left out.
inline QStringList steps(const QVector<Event> &events, const QString &folder)
{
    // QTemporaryFile's names: "<name>.XXXXXX", or an unnamed file "#<inode>"
    // that reads as the name it is linked to.
    static const QRegularExpression named(QStringLiteral("^(.+)\\.\\w{6}$"));
    static const QRegularExpression unnamed(QStringLiteral("^#\\d+$"));
    QHash<QString, QString> linkedAs;
    for (const Event &e : events) {
        if (e.kind == Event::Rename && unnamed.match(e.path.section('/', -1)).hasMatch() && !linkedAs.contains(e.path))
            linkedAs.insert(e.path, e.to);
    }
    const auto name = [&](const QString &path) {
        if (path == folder)
            return QStringLiteral(".");
        if (path == folderOf(folder))
            return QStringLiteral("..");
        if (!path.startsWith(folder + '/'))
            return QString();
        QString relative = path.mid(folder.size() + 1);
        const bool temporary = linkedAs.contains(path);
        if (temporary)
            relative = linkedAs.value(path).section('/', -1);
        const QRegularExpressionMatch m = named.match(relative);
        return m.hasMatch() ? m.captured(1) + ".~" : temporary ? relative + ".~" : relative;
    };
    QStringList out;
    for (const Event &e : events) {
        const QString path = name(e.path);
        if (path.isEmpty() && (e.kind != Event::Rename || name(e.to).isEmpty()))
            continue;
        QString text;
        switch (e.kind) {
        case Event::Write:
            text = "write " + path;
            break;
        case Event::Sync:
            text = "sync " + path;
            break;
        case Event::Rename:
            if (path == name(e.to))
                continue;
            text = "rename " + path + ' ' + name(e.to);
            break;
        case Event::Remove:
            text = "remove " + path;
            break;
        }
        if (out.isEmpty() || out.last() != text || e.kind != Event::Write)
            out << text;
    }
    return out;
}

// Whether `wanted` appears in `steps` in this order (other steps between).
inline bool inOrder(const QStringList &steps, const QStringList &wanted)
{
    int at = 0;
    for (const QString &step : steps) {
        if (at < wanted.size() && step == wanted.at(at))
            ++at;
    }
    return at == wanted.size();
}

// The renames and removals in `folder` of a recorded run, in the order they
// returned.
inline QVector<FolderStep> renamesAndRemovals(const QString &log, const QString &folder)
{
    static const QString rename = QStringLiteral("rename,renameat,renameat2");
    static const QString unlink = QStringLiteral("unlink,unlinkat");
    // QTemporaryFile's names: "<name>.XXXXXX".
    static const QRegularExpression temporary(QStringLiteral("\\.\\w{6}$"));
    const QVector<Call> all = calls(log);
    QVector<FolderStep> steps;
    for (int i = 0; i < all.size(); ++i) {
        const Call &call = all.at(i);
        const QString set = call.name.startsWith(QLatin1String("rename")) ? rename
            : call.name.startsWith(QLatin1String("unlink"))               ? unlink
                                                                          : QString();
        if (set.isEmpty() || call.paths.isEmpty() || !call.paths.first().startsWith(folder + '/'))
            continue;
        const QString path = call.paths.first();
        FolderStep step { set, path.mid(folder.size() + 1), 0, call.name, call.ordinal, false, QString() };
        step.temporary = temporary.match(step.name).hasMatch();
        // strace's path filter takes a call by any path it names.
        for (int j = 0; j <= i; ++j) {
            const Call &earlier = all.at(j);
            if (earlier.thread == call.thread && set.split(',').contains(earlier.name) && earlier.paths.contains(path))
                ++step.nth;
        }
        step.text = set == rename ? "rename " + step.name + " " + call.paths.value(1).section('/', -1)
                                  : "remove " + step.name;
        steps << step;
    }
    return steps;
}

} // namespace syscalltrace
