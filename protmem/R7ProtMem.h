#pragma once

#include "r7protmem_export.h"

#include <QSet>
#include <QString>

#include <memory>
#include <set>
#include <vector>

class QByteArray;
class QDateTime;
class R7DeviceDescription;
class R7ProtMemRows;

// The document index of one device: the SQLite file "documents.db" in the
// device's cache folder. It lists every journal document (documents), the
// payment forms met in them (payforms, linked by paydocs), every sale line
// (sale) with a full-text index over the line names (textindex), and the
// schema version (kel). The main window reads these tables with its own SQL,
// so their names, columns and column order must not change.
//
// Importers use one object on one thread: SetPath, OpenDB, startTransaction,
// AddFile for each file (optionally clearAll first), fixTime,
// commitTransaction (or rollbackTransaction when aborting), destruction.
// Each OpenDB registers a connection under a fresh UUID, used only by the
// thread that opened it, or for a while by one other thread that the opener
// hands it to and takes it back from under a lock, never both at once (a
// readout inserts its rows on its writer thread). The rows of AddRows may be
// made on any thread.
//
// The object never renames or deletes "documents.db". Linux, unlike Windows,
// lets a caller replace the file under an open connection, which then goes on
// writing to the old inode (and a separated -journal corrupts it). So a caller
// that rebuilds the index must destroy this object, which closes and removes
// its connection, before it touches the file.
class R7PROTMEM_EXPORT R7ProtMem
{
public:
    struct R7QResult
    {
        std::set<int> volumes;
    };

    R7ProtMem();
    // Commits a transaction still open ("commit on scope"), then closes and
    // removes the connection.
    virtual ~R7ProtMem();

    // Two objects sharing one named connection would remove it under each other.
    R7ProtMem(const R7ProtMem &) = delete;
    R7ProtMem &operator=(const R7ProtMem &) = delete;

    // The device folder that holds "documents.db".
    void SetPath(const QString &folder);
    // Opens (creating when missing) the database under a new connection and
    // builds the schema when the file has no documents table.
    bool OpenDB();
    QString lastError() const;

    // A statement that fails inside the transaction fails the transaction:
    // every later write is refused, the commit rolls it back and returns
    // false, and lastError() keeps the first failure (a full disk named as
    // such). The destructor then rolls back instead of committing.
    void startTransaction();
    bool commitTransaction();
    bool rollbackTransaction();
    // Whether a statement of the open transaction failed. AddFile() also
    // returns false for a file that yields no rows, which fails nothing.
    bool transactionFailed() const;

    // Empties every index table; the version row stays.
    bool clearAll();

    // For filling an empty index inside one transaction (a rebuild): drops
    // the schema's indexes that only readers use, so the rows go in without
    // them. fixTime() and the commit make them again first, with the schema's
    // own statements, so every reader sees the same file; a rollback brings
    // them back by itself. Refused (false, nothing changed) outside a
    // transaction or when the index already holds documents.
    bool deferIndexes();

    static int dbVersion();
    // Checks the stored schema version without creating or writing anything.
    // GUI thread only: it uses one fixed connection name. The message, when
    // given, receives the Polish text of a failure.
    static bool checkDatabaseVersion(const QString &folder, QString *message);
    // The same, telling a database proved unusable (no file, no table, no
    // version, a wrong version, a file that is no database: to be rebuilt)
    // from one that could not be read now (busy or locked by a writer, an
    // I/O error: it may be sound, and is not to be rebuilt over).
    enum class VersionCheck { Usable, Invalid, Unreadable };
    static VersionCheck versionCheck(const QString &folder, QString *message);

    // Indexes one journal document file inside the caller's transaction,
    // replacing the rows of an earlier import of the same path. filepath is
    // the file's path inside the device cache, filedate its local-time date.
    bool AddFile(const QByteArray &data, const QString &filepath, int volume, const QDateTime &filedate,
                 const R7DeviceDescription &description);
    // The same with the file's time in seconds since 1970 UTC, as archives
    // and file systems give it: the rows are those of the local-time date of
    // that instant, without a time-zone conversion per file.
    bool AddFile(const QByteArray &data, const QString &filepath, int volume, qint64 fileSeconds,
                 const R7DeviceDescription &description);
    // The same with the rows made beforehand, on any thread.
    bool AddRows(const R7ProtMemRows &rows);

    // Dates the documents of nodatetypes() that carry no date from their
    // dated neighbours in the same volume. The description is not used.
    bool fixTime(const R7DeviceDescription &description);
    // Document types whose files carry no date of their own.
    static std::vector<int> nodatetypes();

    // The volumes holding more than one document.
    bool queryContent(R7QResult &result);

    // A value kept beside the schema version (table kel) by the writers of
    // the device folder. Set inside the open transaction, it commits or rolls
    // back with the rows it goes with.
    bool setParam(const QString &name, const QString &value);
    // The value, or an empty text when there is none or it cannot be read.
    QString param(const QString &name);
    // The value of `name` in the committed index of `folder`, read without
    // creating the file or its schema; opening it rolls back what a writer
    // that was cut off left in it. Absent: no index, table or value;
    // Broken: the file is no database, or its pages (or its journal played
    // back over them) are damaged, so that reading it again cannot help;
    // Unreadable: it could not be opened or read now (busy, an I/O error).
    // *error says why it failed.
    enum class ParamRead { Found, Absent, Broken, Unreadable };
    static ParamRead readCommittedParam(const QString &folder, const QString &name, QString *value, QString *error);
    // How many distinct paths the documents have, or -1 when it cannot be read.
    qint64 documentPathCount();
    // The distinct paths of the documents.
    bool documentPaths(QSet<QString> *paths);

    // Path rules inside a device cache (case-sensitive, anchored at the start only).
    bool validatePMFilePath(const QString &path);
    bool validatePMKeyFilePath(const QString &path);
    bool validatePMMediumFilePath(const QString &path);

private:
    bool checkDatabase();
    void releaseConnection();
    bool createDeferredIndexes();

    struct Private;
    std::unique_ptr<Private> d;
};
