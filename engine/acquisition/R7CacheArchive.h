#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QDateTime;
class QIODevice;
class QThread;

// One ZIP archive of the device cache: a device's "cache", an exported archive
// or one the user imports. It is the only code that opens such archives.
//
// Reading: open() walks the central directory once and keeps the entry list in
// directory order plus an index from each upper-cased name to its last
// occurrence, so look-ups ignore letter case, take the newest copy of a name
// and cost O(1) whatever the size of the archive. The list costs about 100
// bytes an entry: devices hold millions. Reads are bounded: an entry
// that states or inflates to more than its cap, or fails its CRC, is
// unreadable instead of a memory hazard. An archive whose end records are cut
// or reach past the file does not open.
//
// A reader that takes every entry once in directory order and looks up few
// names (the verifier of a device of millions of documents) opens it with
// Reading::InOrder: the directory is checked in the same pass and with the same
// results, but only every 64th record's place is kept, and an entry's record is
// parsed again from the file when it is asked for (the next one in order at
// the cost of one record; any other from the kept place before it). Names are
// then found by a walk over the whole directory, and rootFolders(),
// deadBytes() and compactTo() open the whole directory for their answer.
//
// Threads: a handle is used by one thread at a time. Parallel readers take a
// handle each with reopen(), which shares the immutable directory; the handle's
// file object follows moveToThread().
class R7KENGINE_EXPORT R7CacheArchive
{
public:
    // Documents, keys, medium descriptions, signatures, JSON.
    static constexpr qint64 kMaxEntryBytes = qint64(16) << 20;
    // Fiscal-memory files.
    static constexpr qint64 kMaxFiscalMemoryEntryBytes = qint64(512) << 20;

    struct Entry
    {
        QString name; // as stored
        qint64 size = 0; // uncompressed
        qint64 compressedSize = 0;
        int method = 0;
        qint64 mtime = 0; // seconds since 1970 UTC: the UT field, else the DOS time read as local time
        quint32 externalAttributes = 0;
    };

    R7CacheArchive();
    ~R7CacheArchive();
    R7CacheArchive(const R7CacheArchive &) = delete;
    R7CacheArchive &operator=(const R7CacheArchive &) = delete;

    enum class Reading { ByName, InOrder };
    bool open(const QString &path, Reading reading = Reading::ByName);
    // False when opened with Reading::InOrder and the directory could be read
    // in that way (an archive it cannot is opened as with ByName).
    bool indexesNames() const;
    void close();
    bool isOpen() const;
    QString path() const;
    // The minizip code of the last failure (0 when none).
    int errorCode() const;
    // errno of the open or read of the file that made the last open() fail,
    // else 0: then its bytes were read and are no archive. A read the system
    // refused (EACCES) or failed (EIO) says nothing of the archive.
    int systemError() const { return m_systemError; }

    int count() const;
    // A copy: the directory keeps names as stored bytes and makes the text
    // on each call, so a loop takes an entry once per index.
    Entry entry(int index) const;
    // Letter case ignored; the last entry of that name; -1 when absent.
    int indexOf(const QString &name) const;
    bool contains(const QString &name) const;
    // The distinct first path components of the entries whose names hold a
    // "/", in directory order (the writer stores no folder entries, so they
    // come from the file names). Computed once per opened directory and shared
    // by every reopen() handle: listing the volumes costs nothing per call.
    QStringList rootFolders() const;

    std::optional<QByteArray> read(int index, qint64 cap = kMaxEntryBytes) const;
    std::optional<QByteArray> read(const QString &name, qint64 cap = kMaxEntryBytes) const;
    // Whether the entry's data is sound, whatever its size: it inflates to
    // exactly its stated size with its stated CRC. The data passes through a
    // fixed buffer and is not kept. False where read() refuses on its face
    // (encrypted, an unknown method), never for a size alone.
    bool check(int index) const;
    // An entry of many gigabytes takes minutes to check; one whose check was
    // stopped has not been judged, and is neither sound nor damaged.
    enum class Check { Sound, Damaged, Stopped };
    // check() that looks at `stop` (when given) between blocks of 256 KiB of
    // data, and ends Stopped once it is set, whatever is left of the entry.
    Check check(int index, const std::atomic<bool> *stop) const;
    // A stream of the entry for copies; raw gives the compressed bytes. Null
    // when the entry cannot be opened. A decompressed stream that ends short
    // of the stated size or fails its CRC fails its last read (-1). The stream
    // keeps this handle busy until it is destroyed.
    std::unique_ptr<QIODevice> openEntry(int index, bool raw = false) const;

    // A second handle on the same file and directory.
    std::unique_ptr<R7CacheArchive> reopen() const;
    void moveToThread(QThread *thread);

    // False for names that must never reach a file system or a look-up:
    // absolute, with "..", "\\", ":", a control character or NUL, or longer
    // than 255 bytes.
    static bool isSafeEntryName(const QString &name);
    // What an import takes from an outside archive, and so all an export
    // writes: a safe name (a folder entry's without its closing "/") and no
    // symbolic link, device or FIFO by a Unix mode.
    static bool isImportableEntry(const Entry &entry);

    // Which archive a committed index describes (the writer protocol of
    // R7KELDiskCache.h): the file's size, where its directory lies and a
    // digest of every byte from the directory's start to the end of the file
    // (the directory, the ZIP64 records, the end record). Writer::append
    // writes its entries over the old directory and nothing before it, so no
    // write of the archive, however far it got, leaves the seal as it was.
    struct Seal
    {
        enum class State {
            Sealed,      // `text` names the archive
            NoDirectory, // missing, or no end records that place a directory inside the file
            Unreadable,  // a read failed: nothing can be said of it
        };
        State state = State::Unreadable;
        QString text;
        int error = 0; // errno of Unreadable
    };
    static Seal seal(const QString &path);
    // Whether the end records place a directory inside the file, read from
    // its last 64 KiB alone, as open() and seal() read them first: Sealed when
    // they do (the directory itself is not read), NoDirectory for an archive
    // cut short or missing. Costs one read whatever the archive's size.
    // Unreadable puts the errno of the failed open or read in *systemError.
    static Seal::State directoryPlaced(const QString &path, int *systemError = nullptr);

    // Compressed bytes of the entries that a later copy of their name hides.
    qint64 deadBytes() const;
    // Writes the live entries, in directory order, by raw copy; true when the
    // copy is whole and synced to the disk, ready to be renamed into place.
    // Once `stop` (when given) is set, it ends within a block of the entry in
    // hand and false, the sync never started; the caller knows the flag.
    bool compactTo(const QString &path, const std::atomic<bool> *stop = nullptr) const;

    // An entry's bytes deflated ahead of Writer::add, as the writer would.
    struct Deflated
    {
        QByteArray data; // a raw deflate stream
        quint32 crc = 0; // of the bytes before deflating
        qint64 size = 0; // the bytes before deflating
    };
    // Deflates entries for a Writer on another thread; one per thread. Its
    // state lives from entry to entry: a fresh one per entry costs more than
    // the compression.
    class R7KENGINE_EXPORT Deflater
    {
    public:
        Deflater();
        ~Deflater();
        Deflater(const Deflater &) = delete;
        Deflater &operator=(const Deflater &) = delete;
        // False when zlib refused; `out` keeps its buffer from call to call.
        bool deflate(const QByteArray &data, Deflated *out);

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

    // Writes cache archives: ZIP64 always, entries deflated, mode 0100644 by a
    // Unix "made by", the three UT times exact to the second. add() never looks
    // at earlier names (readers take the last copy), so it is O(1).
    class R7KENGINE_EXPORT Writer
    {
    public:
        Writer();
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

        bool create(const QString &path);
        // New entries go after the existing ones; the directory is rewritten at close().
        bool append(const QString &path);
        bool add(const QString &name, const QByteArray &data, const QDateTime &time);
        // The same with the bytes deflated beforehand.
        bool add(const QString &name, const Deflated &data, const QDateTime &time);
        // Copies an entry with its name, times, attributes and extra fields;
        // deflated data is copied as it is, a stored entry is deflated. When
        // the source entry cannot be read, from.errorCode() says why (else 0).
        // Once `stop` (when given) is set, the copy ends before its next block
        // and fails, as a write that failed.
        bool addRaw(const R7CacheArchive &from, int index, const std::atomic<bool> *stop = nullptr);
        // False when anything was not written; every caller checks it.
        // Sync::ToDisk also syncs the file (fdatasync) before it is closed:
        // a device's cache is on the disk before its backup may go (the
        // writer protocol of R7KELDiskCache.h); a failed sync fails close().
        enum class Sync { No, ToDisk };
        bool close(Sync sync = Sync::No);
        int errorCode() const;
        // Whether the write that failed found the disk full.
        bool diskFull() const;

    private:
        struct Private;
        std::unique_ptr<Private> d;
    };

    struct Directory;
    struct Handle;
    struct Located;

private:
    bool locate(int index, Located *out) const;
    qint64 directData(const Located &entry) const;
    std::optional<QByteArray> readDirect(const Located &entry) const;
    Check checkDirect(const Located &entry, const std::atomic<bool> *stop) const;
    Check checkThroughMinizip(int index, const Located &entry, const std::atomic<bool> *stop) const;

    std::shared_ptr<const Directory> m_dir;
    std::unique_ptr<Handle> m_handle;
    mutable int m_error = 0;
    int m_systemError = 0;
};
