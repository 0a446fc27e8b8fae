#include "R7CacheArchive.h"

#include "R7Digest.h"
#include "R7DiskSync.h"
#include "R7HugePages.h"
#include "R7Log.h"
#include "R7RegularFile.h"

#include <quazip.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint16 kUtTag = 0x5455;
constexpr quint16 kZip64Tag = 0x0001;
constexpr uLong kUnixMadeBy = (3u << 8) | 45u; // Unix, ZIP 4.5 (ZIP64)
constexpr uLong kUtf8Flag = 0x800;
constexpr int kCopyBlock = 1 << 20;

quint16 le16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint64 le64(const uchar *p)
{
    return quint64(le32(p)) | (quint64(le32(p + 4)) << 32);
}

constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr int kCentralHeaderSize = 46;
constexpr int kLocalHeaderSize = 30;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr int kEndRecordSize = 22;
constexpr int kZip64LocatorSize = 20;
constexpr int kZip64EndRecordSize = 56;

// Entries up to this size (stated and compressed) are read in one piece by the
// direct path; a stated size is allocated at once, so it stays small.
constexpr qint64 kDirectReadLimit = qint64(1) << 20;
// The blocks an entry is checked in, compressed and inflated: memory does not
// grow with the entry.
constexpr qint64 kCheckBlock = qint64(256) << 10;
// minizip's own buffer of compressed data (UNZ_BUFSIZE in its unzip.c): its
// reads of an entry's data take blocks of this size from the data's start.
constexpr int kMinizipBlock = 16384;

// The local header's offset as minizip takes it from a directory record: the
// 32-bit field, or the ZIP64 block's value when the field is all ones. -1
// when the record does not give one.
qint64 localHeaderOffset(const uchar *record, const uchar *extra, int extraSize)
{
    const quint32 offset32 = le32(record + 42);
    if (offset32 != 0xFFFFFFFFu)
        return qint64(offset32);
    const bool bigSize = le32(record + 24) == 0xFFFFFFFFu;
    const bool bigCompressed = le32(record + 20) == 0xFFFFFFFFu;
    qint64 found = -1;
    int at = 0;
    while (at + 4 <= extraSize) {
        const int length = le16(extra + at + 2);
        if (le16(extra + at) == kZip64Tag) {
            const int skip = (bigSize ? 8 : 0) + (bigCompressed ? 8 : 0);
            if (skip + 8 > length || at + 4 + length > extraSize)
                return -1;
            const quint64 value = le64(extra + at + 4 + skip);
            found = value > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(value);
        }
        at += 4 + length;
    }
    return found;
}

// The extra field without the blocks of one tag (minizip writes its own ZIP64 block).
QByteArray withoutTag(const QByteArray &extra, quint16 tag)
{
    QByteArray out;
    int at = 0;
    while (at + 4 <= extra.size()) {
        const auto *p = reinterpret_cast<const uchar *>(extra.constData() + at);
        const int length = le16(p + 2);
        if (at + 4 + length > extra.size())
            break;
        if (le16(p) != tag)
            out.append(extra.constData() + at, 4 + length);
        at += 4 + length;
    }
    return out;
}

// The modification time of a UT block, when the extra field has one.
bool utTime(const uchar *extra, int size, qint64 *mtime)
{
    int at = 0;
    while (at + 4 <= size) {
        const int length = le16(extra + at + 2);
        if (at + 4 + length > size)
            return false;
        if (le16(extra + at) == kUtTag && length >= 5 && (extra[at + 4] & 1)) {
            *mtime = le32(extra + at + 5);
            return true;
        }
        at += 4 + length;
    }
    return false;
}

QByteArray utBlock(quint32 time, bool local)
{
    QByteArray out;
    const auto put16 = [&](quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    const auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    put16(kUtTag);
    put16(local ? 13 : 5);
    out.append(char(7)); // modification, access and change time
    put32(time);
    if (local) {
        put32(time);
        put32(time);
    }
    return out;
}

// How a stored name becomes text: ASCII and Latin-1 names byte for byte,
// the others as UTF-8.
enum class NameCoding : quint8 { Ascii, Latin1, Utf8 };

NameCoding nameCoding(const char *bytes, int length, uLong flag)
{
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = uchar(bytes[i]) < 0x80;
    if (ascii)
        return NameCoding::Ascii;
    if (flag & kUtf8Flag)
        return NameCoding::Utf8;
    // Without the UTF-8 mark, valid UTF-8 is still the likelier reading.
    return QString::fromUtf8(bytes, length).contains(QChar::ReplacementCharacter) ? NameCoding::Latin1
                                                                                  : NameCoding::Utf8;
}

qint64 dosTimeAsLocal(const tm_unz &t)
{
    const QDateTime local(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                          QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)), Qt::LocalTime);
    return local.isValid() ? local.toSecsSinceEpoch() : 0;
}

} // namespace

namespace {

// The file under minizip. minizip reads headers a few bytes at a time and
// seeks before every entry; QFile's buffer would be dropped and refilled on
// each seek, costing a large read per entry. This device keeps two read
// windows (reading an entry goes to its directory record, then to its data)
// and a write-back buffer of its own, so seeks are free and a directory pass,
// a walk through the entries or an append session reads and writes the file
// sequentially.
class ZipFile : public QIODevice
{
public:
    explicit ZipFile(const QString &path)
        : m_path(path)
    {
    }
    ~ZipFile() override { finish(); }

    bool open(OpenMode mode) override
    {
        int flags = O_CLOEXEC;
        if (mode & QIODevice::WriteOnly)
            flags |= O_RDWR | O_CREAT | ((mode & QIODevice::Truncate) ? O_TRUNC : 0);
        else
            flags |= O_RDONLY;
        struct stat st {};
        if (mode & QIODevice::WriteOnly) {
            // A writer's file was judged before its write began (a regular
            // file, or none yet), and a read-write open of a pipe never
            // waits: it is opened as the writer says.
            m_fd = ::open(QFile::encodeName(m_path).constData(), flags, 0644);
            if (m_fd >= 0 && ::fstat(m_fd, &st) != 0)
                st.st_size = 0;
        } else {
            m_fd = R7RegularFile::open(m_path, flags, &st);
        }
        if (m_fd < 0) {
            m_readErrno = errno;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_size = qint64(st.st_size);
        return QIODevice::open(mode | QIODevice::Unbuffered);
    }
    void close() override { finish(); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override { return QIODevice::seek(pos); }

    // Writes what is pending and closes the file; false when anything was
    // lost. With `sync`, the data is on the disk too (synced on the
    // descriptor that wrote it, which alone is told of a failed write-back).
    bool finish(bool sync = false)
    {
        if (m_fd < 0)
            return !m_failed;
        flushPending();
        if (sync && !m_failed && !R7DiskSync::syncFile(m_fd, m_path)) {
            m_failed = true;
            m_errno = errno;
        }
        if (::close(m_fd) != 0 && !m_failed) {
            m_failed = true;
            m_errno = errno;
        }
        m_fd = -1;
        if (isOpen())
            QIODevice::close();
        return !m_failed;
    }

protected:
    // Whole requests: callers take a short read for the end of the file.
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!flushPending())
            return -1;
        const qint64 start = pos();
        if (maxSize >= kWindow)
            return preadAll(data, maxSize, start);
        qint64 done = 0;
        while (done < maxSize) {
            const qint64 at = start + done;
            Window *window = windowAt(at);
            if (!window) {
                // The one used longer ago: reading an entry alternates between
                // its directory record and its data, each a sequential stream.
                window = m_windows[0].lastUse < m_windows[1].lastUse ? &m_windows[0] : &m_windows[1];
                window->bytes.resize(int(kWindow));
                const qint64 n = preadAll(window->bytes.data(), kWindow, at);
                if (n < 0) {
                    window->bytes.clear();
                    return -1;
                }
                window->bytes.resize(int(n));
                window->start = at;
                if (n == 0)
                    break;
            }
            window->lastUse = ++m_uses;
            const qint64 n = qMin<qint64>(maxSize - done, window->start + window->bytes.size() - at);
            std::memcpy(data + done, window->bytes.constData() + (at - window->start), size_t(n));
            done += n;
        }
        return done;
    }

    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_failed)
            return -1;
        const qint64 at = pos();
        for (Window &window : m_windows)
            window.bytes.clear();
        if (!m_pending.isEmpty() && m_pendingStart + m_pending.size() != at && !flushPending())
            return -1;
        if (m_pending.isEmpty())
            m_pendingStart = at;
        m_pending.append(data, int(length));
        m_size = qMax(m_size, at + length);
        if (m_pending.size() >= kPendingLimit && !flushPending())
            return -1;
        return length;
    }

private:
    static constexpr qint64 kWindow = 32 * 1024;
    static constexpr int kPendingLimit = 1 << 20;

    qint64 preadAll(char *data, qint64 length, qint64 at)
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, data + done, size_t(length - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                if (m_readErrno == 0)
                    m_readErrno = errno;
                setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    bool flushPending()
    {
        qint64 done = 0;
        while (!m_failed && done < m_pending.size()) {
            const ssize_t n = ::pwrite(m_fd, m_pending.constData() + done, size_t(m_pending.size() - done),
                                       off_t(m_pendingStart + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_errno = n < 0 ? errno : ENOSPC;
                setErrorString(QString::fromLocal8Bit(std::strerror(m_errno)));
                m_failed = true;
            } else {
                done += n;
            }
        }
        m_pending.clear();
        return !m_failed;
    }

public:
    // errno of the write, sync or close that failed, else 0.
    int systemError() const { return m_errno; }
    // errno of the first open or read of the file that failed, else 0: a
    // reader that gave up on the file's bytes tells the two apart by it.
    int readError() const { return m_readErrno; }

private:
    QString m_path;
    int m_fd = -1;
    int m_errno = 0;
    int m_readErrno = 0;
    qint64 m_size = 0;
    struct Window
    {
        QByteArray bytes;
        qint64 start = 0;
        quint64 lastUse = 0;
    };
    Window *windowAt(qint64 at)
    {
        for (Window &window : m_windows) {
            if (at >= window.start && at < window.start + window.bytes.size())
                return &window;
        }
        return nullptr;
    }
    Window m_windows[2];
    quint64 m_uses = 0;
    QByteArray m_pending;
    qint64 m_pendingStart = 0;
    bool m_failed = false;
};

} // namespace

namespace {

// The directory's bytes in windows (a few MiB for a pass over the whole
// directory, less for a handle that walks it), so that a record is always
// whole in memory and the directory is read sequentially.
class DirectoryReader
{
public:
    DirectoryReader(ZipFile &file, quint64 end, quint64 block)
        : m_file(file)
        , m_end(end)
        , m_block(block)
    {
    }
    // The `length` bytes at `at`, or null when they pass the directory's end.
    const uchar *bytes(quint64 at, quint64 length)
    {
        if (at < m_start || at + length > m_start + m_window.size()) {
            if (at > m_end || length > m_end - at)
                return nullptr;
            const quint64 size = qMin<quint64>(m_end - at, qMax<quint64>(length, m_block));
            m_window.resize(size_t(size));
            if (!m_file.seek(qint64(at)) || m_file.read(m_window.data(), qint64(size)) != qint64(size)) {
                m_window.clear();
                return nullptr;
            }
            m_start = at;
        }
        return reinterpret_cast<const uchar *>(m_window.data()) + (at - m_start);
    }

private:
    ZipFile &m_file;
    quint64 m_end;
    quint64 m_block;
    std::vector<char> m_window;
    quint64 m_start = 0;
};

} // namespace

// The immutable result of one directory pass, shared by reopened handles.
// Devices hold millions of entries, so an entry costs one packed record, its
// name's stored bytes and a slot or two of the name index: no text object,
// no node per entry. Names become QStrings only when asked for.
struct R7CacheArchive::Directory
{
    struct Record
    {
        qint64 size; // uncompressed
        qint64 compressedSize;
        qint64 mtime;
        // Where its directory record starts, as minizip gives it.
        quint64 recordOffset;
        // For the direct read of an entry (see readDirect): where its local
        // header starts (-1: always through minizip) and its CRC, as minizip
        // read them from the directory.
        qint64 localOffset;
        quint32 crc;
        quint32 externalAttributes;
        quint32 nameOffset; // into names; the name ends where the next one starts
        quint16 method;
        quint8 flags;
    };
    enum Flag : quint8 {
        Encrypted = 1,
        Latin1Name = 2, // non-ASCII bytes read as Latin-1
        Utf8Name = 4, // non-ASCII bytes read as UTF-8
        Hidden = 8, // a later entry has the same name
        // Reading::InOrder, no UT time: the time is the handle's DOS date,
        // read as local time only when an entry is asked for.
        DosTime = 16,
    };
    // One slot of the name index: the entry with the last occurrence of a
    // name, and more bits of its key's hash so most probes that miss never
    // look at a name.
    struct Slot
    {
        quint32 tag;
        qint32 index; // -1: empty
    };

    QString path;
    std::vector<Record> records;
    // Reading::InOrder keeps no records, names or index: the entry count, the
    // place of every kCheckpoint-th entry's record and where the directory ends.
    bool inOrder = false;
    int entries = 0;
    std::vector<quint64> checkpoints;
    quint64 directoryEnd = 0;
    static constexpr int kCheckpoint = 64;
    // Every stored name's bytes, back to back. Grown by realloc(), which
    // moves a large (mapped) block with mremap: no copy and no freed mapped
    // block. A vector frees one at each doubling, and glibc then raises its
    // threshold for mapping blocks, so that large blocks freed later (this
    // directory's, the caller's) stay resident.
    struct Names
    {
        char *bytes = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        Names() = default;
        Names(const Names &) = delete;
        Names &operator=(const Names &) = delete;
        ~Names() { std::free(bytes); }
        bool append(const char *from, size_t length)
        {
            if (length == 0)
                return true;
            if (size + length > capacity) {
                const size_t grown = qMax<size_t>(qMax<size_t>(4096, 2 * capacity), size + length);
                if (!resize(grown))
                    return false;
            }
            std::memcpy(bytes + size, from, length);
            size += length;
            return true;
        }
        // Room for `to` bytes at once, so that the block is never copied as
        // it grows; false (and nothing changed) when it cannot be had.
        bool reserve(size_t to) { return to <= capacity || resize(to); }
        bool resize(size_t to)
        {
            char *moved = static_cast<char *>(std::realloc(bytes, qMax<size_t>(to, 1)));
            if (!moved)
                return false;
            bytes = moved;
            capacity = to;
            r7AdviseHugePages(bytes, capacity);
            return true;
        }
    } names;
    // Open addressing over the upper-cased names (see keyOf), linear probing,
    // a power of two in size and at most three quarters full.
    std::vector<Slot> table;
    quint64 seed = 0;
    // False unless minizip was seen to find the first entry's data where the
    // directory records say it is (an archive with bytes before it is not).
    bool directReads = false;
    qint64 deadBytes = 0;
    // Filled on the first rootFolders() of any handle sharing this directory.
    mutable std::once_flag rootsOnce;
    mutable QStringList roots;

    void reserve(size_t entries)
    {
        records.reserve(entries);
        r7AdviseHugePages(records.data(), records.capacity() * sizeof(Record));
    }
    int count() const { return inOrder ? entries : int(records.size()); }
    const char *nameBytes(int i) const { return names.bytes + records[size_t(i)].nameOffset; }
    int nameLength(int i) const
    {
        const size_t end = size_t(i) + 1 < records.size() ? records[size_t(i) + 1].nameOffset : names.size;
        return int(end - records[size_t(i)].nameOffset);
    }
    // False past 4 GiB of names (a directory no device writes) or without memory.
    bool addName(const char *bytes, size_t length, quint32 *offset)
    {
        if (names.size + length > std::numeric_limits<quint32>::max())
            return false;
        *offset = quint32(names.size);
        return names.append(bytes, length);
    }
    static QString text(quint8 flags, const char *bytes, int length)
    {
        return (flags & Utf8Name) ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
    }
    QString name(int i) const { return text(records[size_t(i)].flags, nameBytes(i), nameLength(i)); }
    static unz64_file_pos filePos(const Record &record, int i)
    {
        unz64_file_pos pos;
        pos.pos_in_zip_directory = record.recordOffset;
        pos.num_of_file = ZPOS64_T(i);
        return pos;
    }

    // The look-up key of a name is its toUpper() form, as UTF-16 units. An
    // ASCII name's key is its bytes with a-z raised (toUpper() changes
    // nothing else in ASCII), made without a QString; any other name's key is
    // toUpper() of its text, whose length may differ from the name's.
    using Key = QVarLengthArray<ushort, 256>;
    static ushort raised(ushort c) { return c >= 'a' && c <= 'z' ? ushort(c - 32) : c; }
    template<typename Unit>
    static void asciiKey(Key *key, const Unit *units, int length)
    {
        key->resize(length);
        for (int k = 0; k < length; ++k)
            (*key)[k] = raised(units[k]);
    }
    static void textKey(Key *key, const QString &upper)
    {
        key->resize(upper.size());
        std::memcpy(key->data(), upper.utf16(), size_t(upper.size()) * sizeof(ushort));
    }
    static void keyOf(quint8 flags, const char *bytes, int length, Key *key)
    {
        if (flags & (Latin1Name | Utf8Name))
            textKey(key, text(flags, bytes, length).toUpper());
        else
            asciiKey(key, reinterpret_cast<const uchar *>(bytes), length);
    }
    void keyOf(int i, Key *key) const { keyOf(records[size_t(i)].flags, nameBytes(i), nameLength(i), key); }
    // Whether entry i's key is the given one.
    bool hasKey(int i, const Key &key) const
    {
        if (records[size_t(i)].flags & (Latin1Name | Utf8Name)) {
            Key own;
            keyOf(i, &own);
            return own.size() == key.size()
                && std::memcmp(own.constData(), key.constData(), size_t(key.size()) * sizeof(ushort)) == 0;
        }
        const int length = nameLength(i);
        if (length != key.size())
            return false;
        const auto *bytes = reinterpret_cast<const uchar *>(nameBytes(i));
        for (int k = 0; k < length; ++k) {
            if (raised(bytes[k]) != key[k])
                return false;
        }
        return true;
    }
    // Four units a round: a look-up's hash costs a few multiplications, not
    // one per character.
    quint64 hashOf(const Key &key) const
    {
        constexpr quint64 kOdd = 0x9e3779b97f4a7c15ull;
        const ushort *units = key.constData();
        const int length = key.size();
        quint64 h = seed ^ (quint64(length) * kOdd);
        int k = 0;
        for (; k + 4 <= length; k += 4) {
            quint64 word;
            std::memcpy(&word, units + k, sizeof word);
            h = (h ^ word) * kOdd;
            h ^= h >> 29;
        }
        quint64 tail = 0;
        std::memcpy(&tail, units + k, size_t(length - k) * sizeof(ushort));
        h = (h ^ tail) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        h *= kOdd;
        h ^= h >> 32;
        return h;
    }
    // The slot holding the key (of hash h), else the empty slot where it would go.
    const Slot &slotOf(const Key &key, quint64 h) const
    {
        const quint32 tag = quint32(h >> 32);
        const size_t mask = table.size() - 1;
        for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
            const Slot &slot = table[at];
            if (slot.index < 0 || (slot.tag == tag && hasKey(slot.index, key)))
                return slot;
        }
    }
    int find(const Key &key) const { return table.empty() ? -1 : slotOf(key, hashOf(key)).index; }

    // As slotOf with entry i's key, which is made only when a slot's tag
    // agrees with its hash.
    Slot &slotOfEntry(int i, quint64 h, Key *key)
    {
        const quint32 tag = quint32(h >> 32);
        const size_t mask = table.size() - 1;
        bool keyMade = false;
        for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
            Slot &slot = table[at];
            if (slot.index < 0)
                return slot;
            if (slot.tag != tag)
                continue;
            if (!keyMade) {
                keyOf(i, key);
                keyMade = true;
            }
            if (hasKey(slot.index, *key))
                return slot;
        }
    }
    // The hashes of entries [begin, end) into hashes, on several threads when
    // there are many: making a key (the upper-cased name) and its hash is most
    // of the index's work, and one entry's needs nothing of another's. The
    // threads only read the directory.
    void hashesOf(int begin, int end, std::vector<quint64> *hashes) const
    {
        hashes->resize(size_t(end - begin));
        const auto range = [&](int from, int to) {
            Key key;
            for (int i = from; i < to; ++i) {
                keyOf(i, &key);
                (*hashes)[size_t(i - begin)] = hashOf(key);
            }
        };
        const int threads = end - begin >= kParallelHashes ? qBound(1, QThread::idealThreadCount(), 8) : 1;
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(range, begin + int(qint64(end - begin) * t / threads),
                                 begin + int(qint64(end - begin) * (t + 1) / threads));
        range(begin, begin + int(qint64(end - begin) / threads));
        for (std::thread &helper : helpers)
            helper.join();
    }

    // Fills the name index in directory order, so each name ends at its last
    // entry; the earlier ones are marked hidden. Returns how many there were.
    int index()
    {
        size_t size = 8;
        while (size < records.size() + records.size() / 3)
            size *= 2;
        table.reserve(size);
        r7AdviseHugePages(table.data(), size * sizeof(Slot));
        table.assign(size, Slot { 0, -1 });
        int hidden = 0;
        Key key;
        // The hashes a batch at a time: a bounded buffer, whatever the count.
        std::vector<quint64> hashes;
        for (int begin = 0; begin < count(); begin += kHashBatch) {
            const int end = begin + qMin(kHashBatch, count() - begin);
            hashesOf(begin, end, &hashes);
            for (int i = begin; i < end; ++i) {
                const quint64 h = hashes[size_t(i - begin)];
                Slot &slot = slotOfEntry(i, h, &key);
                if (slot.index >= 0) {
                    ++hidden;
                    records[size_t(slot.index)].flags |= Hidden;
                    deadBytes += records[size_t(slot.index)].compressedSize;
                }
                slot.tag = quint32(h >> 32);
                slot.index = i;
            }
        }
        return hidden;
    }
    static constexpr int kHashBatch = 1 << 16;
    // Fewer entries are hashed on the calling thread alone.
    static constexpr int kParallelHashes = 1 << 14;
};

// An entry's record and stored name: the directory's own, or (Reading::InOrder)
// the handle's copy of the one it parsed last.
struct R7CacheArchive::Located
{
    const Directory::Record *record = nullptr;
    const char *name = nullptr;
    int nameLength = 0;
};

// The open file of one handle.
struct R7CacheArchive::Handle
{
    ZipFile file;
    QuaZip zip;
    // Reading::InOrder: a window over the directory and the entry it parsed
    // last, from which the next one in order is found.
    std::unique_ptr<DirectoryReader> directory;
    int cursor = -1;
    quint64 cursorLength = 0; // its whole record
    Directory::Record cursorRecord {};
    std::vector<char> cursorName;
    tm_unz cursorDate {};
    // The direct read's inflater, reset for every entry instead of being set
    // up and torn down (with its 32 KiB window) as minizip does per entry.
    z_stream inflater {};
    bool inflaterReady = false;
    QByteArray compressed;
    // check()'s output, made on its first use and kept.
    std::vector<char> inflated;

    explicit Handle(const QString &path)
        : file(path)
        , zip(&file)
    {
    }
    ~Handle()
    {
        if (inflaterReady)
            inflateEnd(&inflater);
        if (zip.isOpen())
            zip.close();
    }
    unzFile uf() { return zip.getUnzFile(); }
    bool readAt(qint64 at, char *data, qint64 length)
    {
        return file.seek(at) && file.read(data, length) == length;
    }
};

namespace {

// A stream over one entry of an open handle. At the end of a decompressed read
// it checks the size and the CRC, and reports a mismatch as a read error:
// minizip checks the CRC only of an entry that gave its whole stated size.
class EntryStream : public QIODevice
{
public:
    EntryStream(unzFile uf, bool raw, qint64 statedSize)
        : m_uf(uf)
        , m_raw(raw)
        , m_left(statedSize)
    {
    }
    ~EntryStream() override
    {
        if (m_open)
            unzCloseCurrentFile(m_uf);
    }
    bool begin()
    {
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(m_uf, &method, &level, m_raw ? 1 : 0) != UNZ_OK)
            return false;
        m_open = true;
        return QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_open)
            return m_failed ? -1 : 0;
        const int n = unzReadCurrentFile(m_uf, data, unsigned(qMin<qint64>(maxSize, kCopyBlock)));
        if (n > 0) {
            m_left -= n;
            return n;
        }
        const int closed = unzCloseCurrentFile(m_uf);
        m_open = false;
        m_failed = n < 0 || closed != UNZ_OK || (!m_raw && m_left != 0);
        return m_failed ? -1 : 0;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_uf;
    bool m_raw;
    qint64 m_left;
    bool m_open = false;
    bool m_failed = false;
};

} // namespace

R7CacheArchive::R7CacheArchive() = default;

R7CacheArchive::~R7CacheArchive() = default;

namespace {

// minizip takes an end record at offset 0 for no end record at all, so it
// cannot open an archive without entries, such as an export of an empty cache.
// Through the handle's file, so that a read that fails is told apart from
// bytes that are no archive (ZipFile::readError).
bool isEmptyArchive(R7CacheArchive::Handle &handle)
{
    const qint64 size = handle.file.size();
    if (size < kEndRecordSize || size > kEndRecordSize + 0xFFFF)
        return false;
    uchar head[kEndRecordSize];
    if (!handle.readAt(0, reinterpret_cast<char *>(head), kEndRecordSize))
        return false;
    const uchar *p = head;
    return le32(p) == kEndSignature && le16(p + 8) == 0 && le16(p + 10) == 0 && le32(p + 12) == 0
        && le32(p + 16) == 0 && kEndRecordSize + le16(p + 20) == size;
}

} // namespace

namespace {

// minizip finds the end record by its signature alone and takes a read past
// the end of the file for zeros, so an archive cut inside its end record
// opened as an empty one, or with whatever the ZIP64 record still gave. The
// record it uses (the last signature in the final 64 KiB) must be whole,
// comment included, and a ZIP64 locator in front of it must lead to a whole
// ZIP64 end record that ends before the locator.
bool endRecordsComplete(R7CacheArchive::Handle &handle)
{
    const qint64 size = handle.file.size();
    const qint64 window = qMin<qint64>(size, 0xFFFF + kEndRecordSize);
    QByteArray tail(int(window), Qt::Uninitialized);
    if (!handle.readAt(size - window, tail.data(), window))
        return false;
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    qint64 at = window - 4;
    while (at >= 0 && le32(t + at) != kEndSignature)
        --at;
    if (at < 0 || at + kEndRecordSize > window || at + kEndRecordSize + le16(t + at + 20) > window)
        return false;
    const qint64 end = size - window + at;
    if (end < kZip64LocatorSize)
        return true;
    uchar locator[kZip64LocatorSize];
    const qint64 locatorAt = end - kZip64LocatorSize;
    if (!handle.readAt(locatorAt, reinterpret_cast<char *>(locator), kZip64LocatorSize))
        return false;
    if (le32(locator) != kZip64LocatorSignature)
        return true;
    const quint64 recordAt = le64(locator + 8);
    uchar record[kZip64EndRecordSize];
    if (locatorAt < kZip64EndRecordSize || recordAt > quint64(locatorAt - kZip64EndRecordSize)
        || !handle.readAt(qint64(recordAt), reinterpret_cast<char *>(record), kZip64EndRecordSize)
        || le32(record) != kZip64EndSignature)
        return false;
    // The size that follows its own field: 44 and any extensible data.
    const quint64 stated = le64(record + 4);
    return stated >= kZip64EndRecordSize - 12 && stated <= quint64(locatorAt) - recordAt - 12;
}

// Whether the offsets taken from the directory records lead where minizip
// goes: its own position of the first entry's data against the one the
// records and that entry's local header give.
bool directReadsAgree(R7CacheArchive::Handle &handle, const R7CacheArchive::Directory::Record &first)
{
    if (first.localOffset < 0)
        return false;
    unzFile uf = handle.uf();
    unz64_file_pos pos = R7CacheArchive::Directory::filePos(first, 0);
    int method = 0;
    int level = 0;
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK || unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK)
        return false;
    const qint64 minizipData = qint64(unzGetCurrentFileZStreamPos64(uf));
    unzCloseCurrentFile(uf);
    uchar header[kLocalHeaderSize];
    const qint64 local = first.localOffset;
    return handle.readAt(local, reinterpret_cast<char *>(header), kLocalHeaderSize) && le32(header) == kLocalSignature
        && minizipData == local + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
}

} // namespace

namespace {

// One directory entry as minizip gave (or would give) it, from its name's
// stored bytes, extra field and record position; the name's place is the
// caller's. Without a UT time and with dosTimeLater, the DOS date is read
// later (Directory::DosTime).
R7CacheArchive::Directory::Record recordOf(const unz_file_info64 &info, const char *name, int nameLength,
                                           const char *extra, int extraLength, quint64 recordOffset,
                                           qint64 localOffset, bool dosTimeLater)
{
    using Directory = R7CacheArchive::Directory;
    Directory::Record e {};
    e.recordOffset = recordOffset;
    e.localOffset = localOffset;
    e.size = qint64(info.uncompressed_size);
    e.compressedSize = qint64(info.compressed_size);
    e.method = quint16(info.compression_method);
    e.crc = quint32(info.crc);
    e.externalAttributes = quint32(info.external_fa);
    if (!utTime(reinterpret_cast<const uchar *>(extra), extraLength, &e.mtime)) {
        if (dosTimeLater)
            e.flags |= Directory::DosTime;
        else
            e.mtime = dosTimeAsLocal(info.tmu_date);
    }
    switch (nameCoding(name, nameLength, info.flag)) {
    case NameCoding::Ascii:
        break;
    case NameCoding::Latin1:
        e.flags |= Directory::Latin1Name;
        break;
    case NameCoding::Utf8:
        e.flags |= Directory::Utf8Name;
        break;
    }
    if (info.flag & 1)
        e.flags |= Directory::Encrypted;
    return e;
}

// The entry into the directory's list. False past 4 GiB of names.
bool addEntry(R7CacheArchive::Directory &dir, const unz_file_info64 &info, const char *name, int nameLength,
              const char *extra, int extraLength, quint64 recordOffset, qint64 localOffset)
{
    quint32 nameOffset = 0;
    if (!dir.addName(name, size_t(nameLength), &nameOffset))
        return false;
    dir.records.push_back(recordOf(info, name, nameLength, extra, extraLength, recordOffset, localOffset, false));
    dir.records.back().nameOffset = nameOffset;
    return true;
}

// ---- The central directory in one pass -------------------------------------
//
// minizip reads a directory record with some forty small reads through the
// file callbacks, several microseconds an entry: a minute for a device of
// millions of documents. Where the result is provably minizip's own, the
// directory is parsed here from large reads instead: the end records are
// found as unzOpen finds them, the records are parsed as minizip parses them,
// and any record minizip would read in a way of its own sends the whole pass
// back to minizip (readDirectoryDirectly gives false).

// The last position of the signature in the file's final 64 KiB, as minizip's
// backward search finds it (unz64local_SearchCentralDir and its ZIP64
// variant): the highest p with size - min(0xFFFF, size) <= p <= size - 4.
// -1 when there is none.
qint64 lastSignature(R7CacheArchive::Handle &handle, quint32 signature)
{
    const qint64 size = handle.file.size();
    const qint64 back = qMin<qint64>(0xFFFF, size);
    if (back <= 4)
        return -1;
    QByteArray tail(int(back), Qt::Uninitialized);
    if (!handle.readAt(size - back, tail.data(), back))
        return -1;
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    for (qint64 at = back - 4; at >= 0; --at) {
        if (le32(t + at) == signature)
            return size - back + at;
    }
    return -1;
}

// What unzOpen takes from the end records: where they are (its central_pos),
// the entry count, and the directory's size and offset.
struct EndRecords
{
    quint64 at = 0;
    quint64 entries = 0;
    quint64 size = 0;
    quint64 offset = 0;
};

// The end records read as unzOpen reads them: the ZIP64 end record when a
// locator (on disk 0 of 1) leads to one, else the plain end record. False
// where unzOpen would have failed, or a read fails.
bool readEndRecords(R7CacheArchive::Handle &handle, EndRecords *end)
{
    const qint64 locator = lastSignature(handle, kZip64LocatorSignature);
    uchar l[kZip64LocatorSize];
    uchar r[kZip64EndRecordSize];
    if (locator >= 0 && handle.readAt(locator, reinterpret_cast<char *>(l), kZip64LocatorSize) && le32(l + 4) == 0
        && le32(l + 16) == 1 && le64(l + 8) <= quint64(std::numeric_limits<qint64>::max())
        && handle.readAt(qint64(le64(l + 8)), reinterpret_cast<char *>(r), 4) && le32(r) == kZip64EndSignature) {
        end->at = le64(l + 8);
        if (!handle.readAt(qint64(end->at), reinterpret_cast<char *>(r), kZip64EndRecordSize) || le32(r + 16) != 0
            || le32(r + 20) != 0 || le64(r + 24) != le64(r + 32))
            return false;
        end->entries = le64(r + 24);
        end->size = le64(r + 40);
        end->offset = le64(r + 48);
    } else {
        const qint64 at = lastSignature(handle, kEndSignature);
        uchar e[kEndRecordSize];
        if (at < 0 || !handle.readAt(at, reinterpret_cast<char *>(e), kEndRecordSize) || le16(e + 4) != 0
            || le16(e + 6) != 0 || le16(e + 8) != le16(e + 10))
            return false;
        end->at = quint64(at);
        end->entries = le16(e + 8);
        end->size = le32(e + 12);
        end->offset = le32(e + 16);
    }
    return end->offset <= std::numeric_limits<quint64>::max() - end->size && end->at >= end->offset + end->size;
}

// One record parsed as unz64local_GetCurrentFileInfoInternal parses it, with
// its name and extra field (pointers into `record`) and its local header's
// offset. False for anything minizip would read in a way of its own: a ZIP64
// block that is not exactly its fields, a block running past the extra
// field, a disk number that may be read as one to follow.
struct ParsedRecord
{
    unz_file_info64 info {};
    const char *name = nullptr;
    const char *extra = nullptr;
    quint64 localOffset = 0;
    quint64 length = 0; // the whole record with name, extra field and comment
};

// A whole directory pass reads it in blocks of this size; a handle walking it
// in order, in smaller ones.
constexpr quint64 kDirectoryBlock = 4 << 20;
constexpr quint64 kWalkBlock = 256 << 10;

bool parseRecord(DirectoryReader &reader, quint64 at, ParsedRecord *p)
{
    const uchar *r = reader.bytes(at, kCentralHeaderSize);
    if (!r || le32(r) != kCentralSignature)
        return false;
    unz_file_info64 &info = p->info;
    info.version = le16(r + 4);
    info.version_needed = le16(r + 6);
    info.flag = le16(r + 8);
    info.compression_method = le16(r + 10);
    info.dosDate = le32(r + 12);
    // As minizip's unz64local_DosDateToTmuDate, month 0 included.
    const quint64 date = quint64(info.dosDate) >> 16;
    info.tmu_date.tm_mday = uInt(int(date & 0x1f));
    info.tmu_date.tm_mon = uInt(int(((date & 0x1E0) / 0x20) - 1));
    info.tmu_date.tm_year = uInt(int(((date & 0x0FE00) / 0x0200) + 1980));
    info.tmu_date.tm_hour = uInt(int((info.dosDate & 0xF800) / 0x800));
    info.tmu_date.tm_min = uInt(int((info.dosDate & 0x7E0) / 0x20));
    info.tmu_date.tm_sec = uInt(int(2 * (info.dosDate & 0x1f)));
    info.crc = le32(r + 16);
    info.compressed_size = le32(r + 20);
    info.uncompressed_size = le32(r + 24);
    info.size_filename = le16(r + 28);
    info.size_file_extra = le16(r + 30);
    info.size_file_comment = le16(r + 32);
    info.disk_num_start = le16(r + 34);
    info.internal_fa = le16(r + 36);
    info.external_fa = le32(r + 38);
    p->localOffset = le32(r + 42);
    p->length = kCentralHeaderSize + info.size_filename + info.size_file_extra + info.size_file_comment;
    if (info.disk_num_start == 0xFFFF)
        return false;
    const uchar *whole = reader.bytes(at, p->length);
    if (!whole)
        return false;
    p->name = reinterpret_cast<const char *>(whole + kCentralHeaderSize);
    p->extra = p->name + info.size_filename;
    const auto *extra = reinterpret_cast<const uchar *>(p->extra);
    const quint64 extraLength = info.size_file_extra;
    for (quint64 block = 0; block < extraLength;) {
        if (block + 4 > extraLength)
            return false;
        const quint64 length = le16(extra + block + 2);
        if (block + 4 + length > extraLength)
            return false;
        if (le16(extra + block) == kZip64Tag) {
            quint64 used = 0;
            const auto take = [&](quint64 *value) {
                if (*value != 0xFFFFFFFFu)
                    return;
                if (used + 8 <= length)
                    *value = le64(extra + block + 4 + used);
                used += 8;
            };
            take(&info.uncompressed_size);
            take(&info.compressed_size);
            take(&p->localOffset);
            if (used != length)
                return false;
        }
        block += 4 + length;
    }
    return true;
}

bool sameInfo(const unz_file_info64 &a, const unz_file_info64 &b)
{
    return a.version == b.version && a.version_needed == b.version_needed && a.flag == b.flag
        && a.compression_method == b.compression_method && a.dosDate == b.dosDate && a.crc == b.crc
        && a.compressed_size == b.compressed_size && a.uncompressed_size == b.uncompressed_size
        && a.size_filename == b.size_filename && a.size_file_extra == b.size_file_extra
        && a.size_file_comment == b.size_file_comment && a.disk_num_start == b.disk_num_start
        && a.internal_fa == b.internal_fa && a.external_fa == b.external_fa
        && a.tmu_date.tm_sec == b.tmu_date.tm_sec && a.tmu_date.tm_min == b.tmu_date.tm_min
        && a.tmu_date.tm_hour == b.tmu_date.tm_hour && a.tmu_date.tm_mday == b.tmu_date.tm_mday
        && a.tmu_date.tm_mon == b.tmu_date.tm_mon && a.tmu_date.tm_year == b.tmu_date.tm_year;
}

// Whether minizip, at its entry `number` of the record at `at`, reads what
// `parsed` holds (fields, name and extra field): it reads the same bytes.
bool minizipAgrees(unzFile uf, quint64 at, quint64 number, const ParsedRecord &parsed)
{
    unz64_file_pos pos;
    pos.pos_in_zip_directory = at;
    pos.num_of_file = number;
    std::vector<char> name(65536);
    std::vector<char> extra(65536);
    unz_file_info64 info;
    return unzGoToFilePos64(uf, &pos) == UNZ_OK
        && unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), extra.data(), uLong(extra.size()),
                                   nullptr, 0) == UNZ_OK
        && sameInfo(info, parsed.info)
        && std::memcmp(name.data(), parsed.name, parsed.info.size_filename) == 0
        && std::memcmp(extra.data(), parsed.extra, parsed.info.size_file_extra) == 0;
}

// The whole directory into `dir` (empty) when minizip reads it without an
// offset and every record is one it parses plainly: the end records give no
// bytes before the archive, minizip's own count and first record agree, the
// records fill the directory exactly, and minizip reads the first and the
// last record as parsed here. False otherwise, `dir` then holding a part.
bool readDirectoryDirectly(R7CacheArchive::Handle &handle, R7CacheArchive::Directory &dir, quint64 entries)
{
    unzFile uf = handle.uf();
    EndRecords end;
    unz64_file_pos first;
    if (entries == 0 || !readEndRecords(handle, &end) || end.entries != entries
        || end.at != end.offset + end.size || unzGoToFirstFile(uf) != UNZ_OK || unzGetFilePos64(uf, &first) != UNZ_OK
        || first.pos_in_zip_directory != end.offset)
        return false;
    // The names take at most what the records' fixed parts leave of the
    // directory (a name is at most 65 535 bytes). Where that much cannot be
    // had, the names grow as they come.
    if (!dir.inOrder && end.size > entries * kCentralHeaderSize)
        dir.names.reserve(size_t(qMin<quint64>(end.size - entries * kCentralHeaderSize, entries * 65535)));
    DirectoryReader reader(handle.file, end.offset + end.size, kDirectoryBlock);
    quint64 at = end.offset;
    ParsedRecord record;
    // Reading::InOrder: the names' bytes are counted, not kept, so that such
    // an open fails where a whole one would.
    quint64 nameBytes = 0;
    if (dir.inOrder) {
        // The stated count is the archive's word: the records must fill the
        // directory, which lies inside the file, at 46 bytes at least each.
        // Checked before anything is reserved by it.
        if (entries > quint64(std::numeric_limits<int>::max()) || entries > end.size / kCentralHeaderSize)
            return false;
        dir.entries = int(entries);
        dir.directoryEnd = end.offset + end.size;
        dir.checkpoints.reserve(size_t(entries / R7CacheArchive::Directory::kCheckpoint + 1));
    }
    for (quint64 i = 0; i < entries; ++i) {
        if (!parseRecord(reader, at, &record))
            return false;
        if (i == 0 && !minizipAgrees(uf, at, 0, record))
            return false;
        if (dir.inOrder) {
            nameBytes += record.info.size_filename;
            if (nameBytes > std::numeric_limits<quint32>::max())
                return false;
            if (i % R7CacheArchive::Directory::kCheckpoint == 0)
                dir.checkpoints.push_back(at);
        } else {
            const uchar *bytes = reader.bytes(at, kCentralHeaderSize);
            const qint64 local = localHeaderOffset(bytes, reinterpret_cast<const uchar *>(record.extra),
                                                   int(record.info.size_file_extra));
            if (!addEntry(dir, record.info, record.name, int(record.info.size_filename), record.extra,
                          int(record.info.size_file_extra), at, local))
                return false;
        }
        if (i + 1 < entries)
            at += record.length;
    }
    // The last record ends the directory, and is minizip's last entry too.
    // minizip takes a count of 0xFFFF for "walk on until a record fails", so
    // its walk would fail in the end record after the last one: the archive
    // would not open although its directory says plainly how many records
    // it holds.
    return at + record.length == end.offset + end.size && minizipAgrees(uf, at, entries - 1, record)
        && (entries == 0xFFFF || unzGoToNextFile(uf) == UNZ_END_OF_LIST_OF_FILE);
}

} // namespace

bool R7CacheArchive::open(const QString &path, Reading reading)
{
    close();
    m_systemError = 0;
    auto handle = std::make_unique<Handle>(path);
    // Whatever fails below, a read the system refused or failed says nothing
    // of the archive's bytes: the caller is told apart.
    const auto readFailed = qScopeGuard([&] {
        if (!m_dir && handle)
            m_systemError = handle->file.readError();
    });
    if (!handle->zip.open(QuaZip::mdUnzip)) {
        m_error = handle->zip.getZipError();
        if (m_error == UNZ_OK)
            m_error = UNZ_ERRNO;
        // The file's own open failed: nothing of it was read.
        if (handle->file.readError() != 0 || (!handle->file.isOpen() && !handle->file.open(QIODevice::ReadOnly)))
            return false;
        if (!isEmptyArchive(*handle))
            return false;
        auto empty = std::make_shared<Directory>();
        empty->path = path;
        m_dir = std::move(empty);
        m_error = UNZ_OK;
        return true;
    }
    if (!endRecordsComplete(*handle)) {
        m_error = UNZ_BADZIPFILE;
        R7LOG(10) << "The end records of " << path << " are cut or do not fit the file";
        return false;
    }
    auto dir = std::make_shared<Directory>();
    dir->path = path;
    dir->inOrder = reading == Reading::InOrder;
    unzFile uf = handle->uf();
    std::vector<char> name(65536);
    std::vector<char> extra(65536);
    unz_global_info64 global {};
    int rc = unzGetGlobalInfo64(uf, &global);
    // minizip would read the end record as a first entry of an empty archive.
    if (rc == UNZ_OK)
        rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(uf);
    // The stated count may lie: it is believed only as far as the file could
    // hold directory records (46 bytes at least each).
    const size_t expected = size_t(qMin<quint64>(global.number_entry, quint64(handle->file.size()) / 46));
    if (rc == UNZ_OK && !dir->inOrder)
        dir->reserve(expected);
    // The directory read from the file in one pass where minizip reads it
    // without an offset, else record by record through minizip (and then
    // kept whole, however it was asked to be read).
    if (rc == UNZ_OK && !readDirectoryDirectly(*handle, *dir, global.number_entry)) {
        dir = std::make_shared<Directory>();
        dir->path = path;
        dir->reserve(expected);
        rc = unzGoToFirstFile(uf);
        while (rc == UNZ_OK) {
            unz_file_info64 info;
            rc = unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), extra.data(),
                                         uLong(extra.size()), nullptr, 0);
            if (rc != UNZ_OK)
                break;
            unz64_file_pos pos;
            if ((rc = unzGetFilePos64(uf, &pos)) != UNZ_OK)
                break;
            // The directory record itself, for the local header's offset. It
            // is used only where it agrees with what minizip read (signature,
            // name): an archive with bytes before it, whose records minizip
            // finds elsewhere, is read through minizip alone.
            qint64 localOffset = -1;
            uchar record[kCentralHeaderSize];
            const quint64 nameLength = qMin<uLong>(info.size_filename, name.size());
            const int extraLength = int(qMin<uLong>(info.size_file_extra, extra.size()));
            QByteArray storedName(int(nameLength), Qt::Uninitialized);
            if (handle->readAt(qint64(pos.pos_in_zip_directory), reinterpret_cast<char *>(record),
                               kCentralHeaderSize)
                && le32(record) == kCentralSignature && le16(record + 28) == info.size_filename
                && handle->file.read(storedName.data(), qint64(nameLength)) == qint64(nameLength)
                && std::memcmp(storedName.constData(), name.data(), nameLength) == 0) {
                localOffset = localHeaderOffset(record, reinterpret_cast<const uchar *>(extra.data()), extraLength);
            }
            if (!addEntry(*dir, info, name.data(), int(nameLength), extra.data(), extraLength,
                          pos.pos_in_zip_directory, localOffset)) {
                rc = UNZ_BADZIPFILE;
                break;
            }
            rc = unzGoToNextFile(uf);
        }
    } else if (rc == UNZ_OK) {
        rc = UNZ_END_OF_LIST_OF_FILE;
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        m_error = rc;
        R7LOG(10) << "Cannot read the directory of " << path << ": " << rc;
        return false;
    }
    if (!dir->inOrder) {
        // In place (a mapped block shrinks with mremap); its bytes are never
        // null, so an empty name reads as an empty, not a null, text.
        dir->names.resize(dir->names.size);
        // Only when the stated count was believed above the real one.
        dir->records.shrink_to_fit();
        dir->seed = QRandomGenerator::global()->generate64();
        const int duplicates = dir->index();
        if (duplicates > 0)
            R7LOG(10) << "Archive " << path << " holds " << duplicates
                      << " earlier copies of names; the last copy counts";
    }
    m_dir = dir;
    m_handle = std::move(handle);
    // The first entry as this handle finds it (a walking handle parses it).
    Located first;
    dir->directReads = locate(0, &first) && directReadsAgree(*m_handle, *first.record);
    m_error = UNZ_OK;
    return true;
}

bool R7CacheArchive::indexesNames() const
{
    return m_dir && !m_dir->inOrder;
}

// Reading::InOrder: entry `index` from the handle's last one when that is on
// the way from the kept place before it, else from that place; its record
// is parsed as the open's pass parsed it. False (and no entry kept) when the
// file no longer holds it.
bool R7CacheArchive::locate(int index, Located *out) const
{
    if (!m_dir || index < 0 || index >= m_dir->count())
        return false;
    const Directory &dir = *m_dir;
    if (!dir.inOrder) {
        out->record = &dir.records[size_t(index)];
        out->name = dir.nameBytes(index);
        out->nameLength = dir.nameLength(index);
        return true;
    }
    Handle &handle = *m_handle;
    if (handle.cursor != index) {
        constexpr int kCheckpoint = Directory::kCheckpoint;
        if (!handle.directory)
            handle.directory = std::make_unique<DirectoryReader>(handle.file, dir.directoryEnd, kWalkBlock);
        DirectoryReader &reader = *handle.directory;
        int at = index - index % kCheckpoint;
        quint64 offset = dir.checkpoints[size_t(index / kCheckpoint)];
        if (handle.cursor >= at && handle.cursor < index) {
            at = handle.cursor + 1;
            offset = handle.cursorRecord.recordOffset + handle.cursorLength;
        }
        handle.cursor = -1;
        for (; at < index; ++at) {
            const uchar *r = reader.bytes(offset, kCentralHeaderSize);
            if (!r || le32(r) != kCentralSignature)
                return false;
            offset += quint64(kCentralHeaderSize) + le16(r + 28) + le16(r + 30) + le16(r + 32);
        }
        ParsedRecord record;
        if (!parseRecord(reader, offset, &record))
            return false;
        const int nameLength = int(record.info.size_filename);
        const int extraLength = int(record.info.size_file_extra);
        const qint64 local = localHeaderOffset(reader.bytes(offset, kCentralHeaderSize),
                                               reinterpret_cast<const uchar *>(record.extra), extraLength);
        handle.cursorRecord
            = recordOf(record.info, record.name, nameLength, record.extra, extraLength, offset, local, true);
        handle.cursorName.assign(record.name, record.name + nameLength);
        handle.cursorDate = record.info.tmu_date;
        handle.cursorLength = record.length;
        handle.cursor = index;
    }
    out->record = &handle.cursorRecord;
    out->name = handle.cursorName.data();
    out->nameLength = int(handle.cursorName.size());
    return true;
}

void R7CacheArchive::close()
{
    m_handle.reset();
    m_dir.reset();
}

bool R7CacheArchive::isOpen() const
{
    return m_dir != nullptr;
}

QString R7CacheArchive::path() const
{
    return m_dir ? m_dir->path : QString();
}

int R7CacheArchive::errorCode() const
{
    return m_error;
}

int R7CacheArchive::count() const
{
    return m_dir ? m_dir->count() : 0;
}

R7CacheArchive::Entry R7CacheArchive::entry(int index) const
{
    Entry e;
    Located at;
    if (!locate(index, &at))
        return e;
    const Directory::Record &r = *at.record;
    e.name = Directory::text(r.flags, at.name, at.nameLength);
    e.size = r.size;
    e.compressedSize = r.compressedSize;
    e.method = r.method;
    e.mtime = (r.flags & Directory::DosTime) ? dosTimeAsLocal(m_handle->cursorDate) : r.mtime;
    e.externalAttributes = r.externalAttributes;
    return e;
}

int R7CacheArchive::indexOf(const QString &name) const
{
    if (!m_dir)
        return -1;
    Directory::Key key;
    bool ascii = true;
    for (int k = 0; k < name.size() && ascii; ++k)
        ascii = name.at(k).unicode() < 0x80;
    // An ASCII name, the usual look-up, needs no upper-cased copy.
    if (ascii) {
        Directory::asciiKey(&key, name.utf16(), name.size());
    } else {
        Directory::textKey(&key, name.toUpper());
    }
    if (!m_dir->inOrder)
        return m_dir->find(key);
    // A walk over every record: the last one of that name counts.
    int found = -1;
    Directory::Key own;
    Located at;
    for (int i = 0; i < count() && locate(i, &at); ++i) {
        Directory::keyOf(at.record->flags, at.name, at.nameLength, &own);
        if (own.size() == key.size()
            && std::memcmp(own.constData(), key.constData(), size_t(key.size()) * sizeof(ushort)) == 0)
            found = i;
    }
    return found;
}

QStringList R7CacheArchive::rootFolders() const
{
    if (!m_dir)
        return {};
    if (m_dir->inOrder) {
        R7CacheArchive whole;
        return whole.open(m_dir->path) ? whole.rootFolders() : QStringList();
    }
    const Directory &dir = *m_dir;
    std::call_once(dir.rootsOnce, [&dir] {
        // Entries of one folder mostly follow each other: a name under the
        // root just seen costs one comparison and no allocation.
        QSet<QString> seen;
        QString last;
        // The stored bytes of last when they are ASCII, hence its text: names
        // under it are then passed over without being decoded.
        const char *lastBytes = nullptr;
        int lastLength = 0;
        for (int i = 0; i < dir.count(); ++i) {
            const char *bytes = dir.nameBytes(i);
            const int length = dir.nameLength(i);
            if (lastBytes && length > lastLength && bytes[lastLength] == '/'
                && std::memcmp(bytes, lastBytes, size_t(lastLength)) == 0)
                continue;
            const QString name = dir.name(i);
            if (!last.isEmpty() && name.size() > last.size() && name.at(last.size()) == QLatin1Char('/')
                && name.startsWith(last))
                continue;
            const int slash = name.indexOf(QLatin1Char('/'));
            if (slash <= 0)
                continue;
            last = name.left(slash);
            lastBytes = nullptr;
            if (slash < length && bytes[slash] == '/'
                && std::all_of(bytes, bytes + slash, [](char c) { return uchar(c) < 0x80; })) {
                lastBytes = bytes;
                lastLength = slash;
            }
            if (!seen.contains(last)) {
                seen.insert(last);
                dir.roots.append(last);
            }
        }
    });
    return dir.roots;
}

bool R7CacheArchive::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

std::optional<QByteArray> R7CacheArchive::read(int index, qint64 cap) const
{
    Located at;
    if (!locate(index, &at))
        return std::nullopt;
    const Directory::Record &e = *at.record;
    if (e.size > cap || (e.flags & Directory::Encrypted) || (e.method != 0 && e.method != Z_DEFLATED))
        return std::nullopt;
    if (std::optional<QByteArray> direct = readDirect(at)) {
        m_error = UNZ_OK;
        return direct;
    }
    unzFile uf = m_handle->uf();
    unz64_file_pos pos = Directory::filePos(e, index);
    if ((m_error = unzGoToFilePos64(uf, &pos)) != UNZ_OK || (m_error = unzOpenCurrentFile(uf)) != UNZ_OK)
        return std::nullopt;
    // Grown as it inflates: the stated size may lie, so it only sizes the
    // first allocation of the common small entry.
    QByteArray out;
    out.reserve(int(qMin<qint64>(e.size, 1 << 20)));
    char buffer[65536];
    int n;
    while ((n = unzReadCurrentFile(uf, buffer, sizeof buffer)) > 0) {
        if (out.size() + qint64(n) > cap) {
            unzCloseCurrentFile(uf);
            return std::nullopt;
        }
        out.append(buffer, n);
    }
    // minizip checks the CRC only once the stated size was read in full.
    const int closed = unzCloseCurrentFile(uf);
    if (n < 0 || closed != UNZ_OK || out.size() != e.size) {
        m_error = n < 0 ? n : closed;
        return std::nullopt;
    }
    return out;
}

// Where an entry's data starts, for a read without minizip's per-entry set-up
// (its directory record read again, a local header read field by field, an
// inflater and buffers made and freed): the local header gets minizip's own
// checks. -1 when the entry is left to minizip.
qint64 R7CacheArchive::directData(const Located &entry) const
{
    const Directory::Record &e = *entry.record;
    const qint64 local = e.localOffset;
    if (!m_dir->directReads || local < 0 || (e.method == 0 && e.compressedSize != e.size))
        return -1;
    uchar header[kLocalHeaderSize];
    if (!m_handle->readAt(local, reinterpret_cast<char *>(header), kLocalHeaderSize)
        || le32(header) != kLocalSignature || le16(header + 8) != e.method)
        return -1;
    if ((le16(header + 6) & 8) == 0) {
        const quint32 compressed32 = le32(header + 18);
        const quint32 size32 = le32(header + 22);
        if (le32(header + 14) != e.crc || (compressed32 != 0xFFFFFFFFu && compressed32 != quint64(e.compressedSize))
            || (size32 != 0xFFFFFFFFu && size32 != quint64(e.size)))
            return -1;
    }
    if (le16(header + 26) != entry.nameLength)
        return -1;
    return local + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
}

namespace {

// The direct reads' inflater, set up once per handle and reset for every entry.
bool resetInflater(z_stream &z, bool *ready)
{
    if (!*ready) {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return false;
        *ready = true;
        return true;
    }
    return inflateReset(&z) == Z_OK;
}

} // namespace

// An entry read whole without minizip's per-entry set-up: the data is inflated
// up to the stated size and must have the stated size and CRC. Anything else,
// including every failure, is left to minizip, which then reads the entry (or
// fails) exactly as before: this path only ever returns what minizip would
// have returned.
std::optional<QByteArray> R7CacheArchive::readDirect(const Located &entry) const
{
    const Directory::Record &e = *entry.record;
    if (e.compressedSize > kDirectReadLimit || e.size > kDirectReadLimit)
        return std::nullopt;
    const qint64 data = directData(entry);
    if (data < 0)
        return std::nullopt;
    Handle &handle = *m_handle;
    handle.compressed.resize(int(e.compressedSize));
    if (!handle.readAt(data, handle.compressed.data(), e.compressedSize))
        return std::nullopt;
    QByteArray out;
    if (e.method == 0) {
        out = handle.compressed;
        out.detach();
    } else {
        if (!resetInflater(handle.inflater, &handle.inflaterReady))
            return std::nullopt;
        out.resize(int(e.size));
        z_stream &z = handle.inflater;
        z.next_in = reinterpret_cast<Bytef *>(handle.compressed.data());
        z.avail_in = uInt(e.compressedSize);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(e.size);
        int rc = Z_OK;
        // As minizip: output up to the stated size, however much the stream holds.
        while (z.avail_out > 0 && rc == Z_OK)
            rc = inflate(&z, Z_SYNC_FLUSH);
        if (z.avail_out != 0 || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR))
            return std::nullopt;
    }
    if (quint32(crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size()))) != e.crc)
        return std::nullopt;
    return out;
}

bool R7CacheArchive::check(int index) const
{
    return check(index, nullptr) == Check::Sound;
}

namespace {

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

R7CacheArchive::Check R7CacheArchive::check(int index, const std::atomic<bool> *stop) const
{
    Located at;
    if (!locate(index, &at))
        return Check::Damaged;
    const Directory::Record &e = *at.record;
    if ((e.flags & Directory::Encrypted) || (e.method != 0 && e.method != Z_DEFLATED))
        return Check::Damaged;
    const Check direct = checkDirect(at, stop);
    if (direct != Check::Damaged) {
        m_error = UNZ_OK;
        return direct;
    }
    return checkThroughMinizip(index, at, stop);
}

namespace {

// check()'s one rule, wherever its compressed data comes from: inflated (or,
// stored, taken as it is) up to the stated size through the handle's
// buffers, the CRC over what came out. `next(want)` puts the next block of
// compressed data at the start of handle.compressed, at most `want` bytes of
// it (stored data is never read past its stated size), and gives its length:
// 0 once the data is all in, -1 when a read failed. As minizip, the inflater
// is called once more after the last block: what it holds may still come
// out. `stop` is looked at before every block taken in and every block put
// out: however the data inflates (a block of zeros to a thousand blocks, a
// run of empty blocks to nothing), no two looks are more than one block of
// each apart.
template <typename NextBlock>
R7CacheArchive::Check checkBlocks(R7CacheArchive::Handle &handle, const R7CacheArchive::Directory::Record &e,
    NextBlock next, const std::atomic<bool> *stop)
{
    using Check = R7CacheArchive::Check;
    const auto verdict = [](bool sound) { return sound ? Check::Sound : Check::Damaged; };
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 total = 0;
    if (e.method == 0) {
        while (total < e.size) {
            if (stopped(stop))
                return Check::Stopped;
            const qint64 n = next(e.size - total);
            if (n <= 0)
                return Check::Damaged; // short, or unreadable
            crc = crc32(crc, reinterpret_cast<const Bytef *>(handle.compressed.constData()), uInt(n));
            total += n;
        }
        return verdict(quint32(crc) == e.crc);
    }
    if (!resetInflater(handle.inflater, &handle.inflaterReady))
        return Check::Damaged;
    if (handle.inflated.size() < size_t(kCheckBlock))
        handle.inflated.resize(size_t(kCheckBlock));
    z_stream &z = handle.inflater;
    z.avail_in = 0;
    // As minizip: output up to the stated size, however much the stream holds.
    while (total < e.size) {
        if (stopped(stop))
            return Check::Stopped;
        if (z.avail_in == 0) {
            const qint64 n = next(kCheckBlock);
            if (n < 0)
                return Check::Damaged;
            z.next_in = reinterpret_cast<Bytef *>(handle.compressed.data());
            z.avail_in = uInt(n);
        }
        z.next_out = reinterpret_cast<Bytef *>(handle.inflated.data());
        z.avail_out = uInt(qMin<qint64>(kCheckBlock, e.size - total));
        const uInt room = z.avail_out;
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        const uInt produced = room - z.avail_out;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(handle.inflated.data()), produced);
        total += produced;
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR: nothing more came of the data, which is all in.
        if (rc != Z_OK)
            return Check::Damaged;
    }
    return verdict(total == e.size && quint32(crc) == e.crc);
}

} // namespace

// check() without minizip's per-entry set-up, as readDirect() reads: the
// compressed data read from the file in blocks. Damaged here means only that
// it was not found sound: minizip then judges the entry.
R7CacheArchive::Check R7CacheArchive::checkDirect(const Located &entry, const std::atomic<bool> *stop) const
{
    const Directory::Record &e = *entry.record;
    qint64 at = directData(entry);
    if (at < 0)
        return Check::Damaged;
    Handle &handle = *m_handle;
    const qint64 block = qMin<qint64>(kCheckBlock, qMax<qint64>(e.compressedSize, 1));
    if (handle.compressed.size() < block)
        handle.compressed.resize(int(block));
    qint64 left = e.compressedSize;
    return checkBlocks(
        handle, e,
        [&](qint64 want) -> qint64 {
            const qint64 n = qMin(qMin(left, block), want);
            if (n > 0 && !handle.readAt(at, handle.compressed.data(), n))
                return -1;
            at += n;
            left -= n;
            return n;
        },
        stop);
}

// check() as read() falls back to minizip: its verdict is the one that
// stands. minizip gives the data (where its local header puts it, bytes
// before the archive counted) as it is stored, in the blocks of its own
// buffer, the ones its inflating read takes, so that a read that fails
// fails at the same point; each raw read copies one block, and the data
// goes through the same rule as a direct check. minizip's inflating read
// would look nowhere between the start and the end of a run of input that
// puts out nothing.
R7CacheArchive::Check R7CacheArchive::checkThroughMinizip(int index, const Located &entry,
                                                          const std::atomic<bool> *stop) const
{
    const Directory::Record &e = *entry.record;
    unzFile uf = m_handle->uf();
    unz64_file_pos pos = Directory::filePos(e, index);
    int method = 0;
    int level = 0;
    if ((m_error = unzGoToFilePos64(uf, &pos)) != UNZ_OK
        || (m_error = unzOpenCurrentFile2(uf, &method, &level, 1)) != UNZ_OK)
        return Check::Damaged;
    Handle &handle = *m_handle;
    if (handle.compressed.size() < kMinizipBlock)
        handle.compressed.resize(kMinizipBlock);
    int failed = UNZ_OK;
    const Check verdict = checkBlocks(
        handle, e,
        [&](qint64 want) -> qint64 {
            const int n = unzReadCurrentFile(uf, handle.compressed.data(), unsigned(qMin<qint64>(kMinizipBlock, want)));
            if (n < 0)
                failed = n;
            return n;
        },
        stop);
    const int closed = unzCloseCurrentFile(uf);
    if (verdict == Check::Damaged || closed != UNZ_OK) {
        m_error = failed != UNZ_OK ? failed : closed != UNZ_OK ? closed : UNZ_BADZIPFILE;
        return Check::Damaged;
    }
    // Stopped: closed before its end, nothing was judged.
    m_error = UNZ_OK;
    return verdict;
}

std::optional<QByteArray> R7CacheArchive::read(const QString &name, qint64 cap) const
{
    return read(indexOf(name), cap);
}

std::unique_ptr<QIODevice> R7CacheArchive::openEntry(int index, bool raw) const
{
    Located at;
    if (!locate(index, &at) || (at.record->flags & Directory::Encrypted))
        return nullptr;
    unz64_file_pos pos = Directory::filePos(*at.record, index);
    if ((m_error = unzGoToFilePos64(m_handle->uf(), &pos)) != UNZ_OK)
        return nullptr;
    auto stream = std::make_unique<EntryStream>(m_handle->uf(), raw, at.record->size);
    if (!stream->begin())
        return nullptr;
    return stream;
}

std::unique_ptr<R7CacheArchive> R7CacheArchive::reopen() const
{
    if (!m_dir)
        return nullptr;
    auto other = std::make_unique<R7CacheArchive>();
    if (!m_handle) { // an empty archive: nothing to read
        other->m_dir = m_dir;
        return other;
    }
    auto handle = std::make_unique<Handle>(m_dir->path);
    if (!handle->zip.open(QuaZip::mdUnzip)) {
        m_error = handle->zip.getZipError();
        return nullptr;
    }
    other->m_dir = m_dir;
    other->m_handle = std::move(handle);
    return other;
}

void R7CacheArchive::moveToThread(QThread *thread)
{
    if (m_handle)
        m_handle->file.moveToThread(thread);
}

bool R7CacheArchive::isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.toUtf8().size() > 255 || name.startsWith(QLatin1Char('/'))
        || name.contains(QLatin1String("..")) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool R7CacheArchive::isImportableEntry(const Entry &entry)
{
    const bool folder = entry.name.endsWith(QLatin1Char('/'));
    if (!isSafeEntryName(folder ? entry.name.chopped(1) : entry.name))
        return false;
    const quint32 mode = entry.externalAttributes >> 16;
    const quint32 type = mode & S_IFMT;
    return mode == 0 || type == 0 || type == S_IFREG || type == S_IFDIR;
}

qint64 R7CacheArchive::deadBytes() const
{
    if (m_dir && m_dir->inOrder) {
        R7CacheArchive whole;
        return whole.open(m_dir->path) ? whole.deadBytes() : 0;
    }
    return m_dir ? m_dir->deadBytes : 0;
}

bool R7CacheArchive::compactTo(const QString &path, const std::atomic<bool> *stop) const
{
    if (m_dir && m_dir->inOrder) {
        R7CacheArchive whole;
        return whole.open(m_dir->path) && whole.compactTo(path, stop);
    }
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    Writer writer;
    if (!m_dir || !writer.create(path))
        return false;
    for (int i = 0; i < count(); ++i) {
        if (stopped()
            || (!(m_dir->records[size_t(i)].flags & Directory::Hidden) && !writer.addRaw(*this, i, stop))) {
            writer.close();
            return false;
        }
    }
    if (stopped()) {
        writer.close();
        return false;
    }
    return writer.close(Writer::Sync::ToDisk);
}

struct R7CacheArchive::Writer::Private
{
    std::unique_ptr<ZipFile> file;
    std::unique_ptr<QuaZip> zip;
    int error = 0;
    bool ok = false;
    // One deflate state for every entry: minizip would allocate and free a
    // quarter of a megabyte per entry, and the heap churn costs more than the
    // compression.
    Deflater deflater;
    Deflated deflated;
    // Buffers of the raw copies, allocated once per writer.
    std::vector<char> name = std::vector<char>(65536);
    std::vector<char> extra = std::vector<char>(65536);
    QByteArray localExtra;
    std::vector<char> copyBuffer;

    bool start(const QString &path, bool append)
    {
        file = std::make_unique<ZipFile>(path);
        const QIODevice::OpenMode mode = append ? QIODevice::ReadWrite : (QIODevice::ReadWrite | QIODevice::Truncate);
        if (!file->open(mode)) {
            error = ZIP_ERRNO;
            return false;
        }
        zip = std::make_unique<QuaZip>(file.get());
        zip->setAutoClose(false);
        zip->setZip64Enabled(true);
        zip->setDataDescriptorWritingEnabled(false);
        ok = zip->open(append ? QuaZip::mdAdd : QuaZip::mdCreate);
        error = zip->getZipError();
        if (!ok && error == ZIP_OK)
            error = ZIP_ERRNO;
        return ok;
    }

    bool fail(int code)
    {
        if (ok)
            error = code == ZIP_OK ? ZIP_ERRNO : code;
        ok = false;
        return false;
    }
};

struct R7CacheArchive::Deflater::Private
{
    z_stream stream {};
    bool ready = false;

    ~Private()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

R7CacheArchive::Deflater::Deflater()
    : d(std::make_unique<Private>())
{
}

R7CacheArchive::Deflater::~Deflater() = default;

bool R7CacheArchive::Deflater::deflate(const QByteArray &data, Deflated *out)
{
    z_stream &z = d->stream;
    if (!d->ready) {
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return false;
        d->ready = true;
    } else if (deflateReset(&z) != Z_OK) {
        return false;
    }
    QByteArray &compressed = out->data;
    compressed.resize(int(deflateBound(&z, uLong(data.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(compressed.data());
    z.avail_out = uInt(compressed.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    compressed.resize(int(z.total_out));
    out->crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    out->size = data.size();
    return true;
}

R7CacheArchive::Writer::Writer()
    : d(std::make_unique<Private>())
{
}

R7CacheArchive::Writer::~Writer()
{
    if (d->zip && d->zip->isOpen())
        d->zip->close();
}

bool R7CacheArchive::Writer::create(const QString &path)
{
    return d->start(path, false);
}

bool R7CacheArchive::Writer::append(const QString &path)
{
    return d->start(path, true);
}

int R7CacheArchive::Writer::errorCode() const
{
    return d->error;
}

bool R7CacheArchive::Writer::diskFull() const
{
    return d->file && d->file->systemError() == ENOSPC;
}

bool R7CacheArchive::Writer::add(const QString &name, const QByteArray &data, const QDateTime &time)
{
    if (!d->ok)
        return false;
    if (!d->deflater.deflate(data, &d->deflated))
        return d->fail(ZIP_INTERNALERROR);
    return add(name, d->deflated, time);
}

bool R7CacheArchive::Writer::add(const QString &name, const Deflated &data, const QDateTime &time)
{
    if (!d->ok)
        return false;
    zip_fileinfo zi {};
    // DOS time in local time, kept only for tools that ignore the UT field.
    QDateTime local = time.toLocalTime();
    if (local.date().year() < 1980)
        local = QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime);
    zi.tmz_date.tm_sec = uInt(local.time().second());
    zi.tmz_date.tm_min = uInt(local.time().minute());
    zi.tmz_date.tm_hour = uInt(local.time().hour());
    zi.tmz_date.tm_mday = uInt(local.date().day());
    zi.tmz_date.tm_mon = uInt(local.date().month() - 1);
    zi.tmz_date.tm_year = uInt(local.date().year());
    zi.external_fa = uLong(0100644) << 16;
    const quint32 seconds = quint32(qBound<qint64>(0, time.toSecsSinceEpoch(), 0xFFFFFFFFll));
    const QByteArray localExtra = utBlock(seconds, true);
    const QByteArray centralExtra = utBlock(seconds, false);
    const QByteArray encoded = name.toUtf8();
    bool ascii = true;
    for (char c : encoded)
        ascii = ascii && uchar(c) < 0x80;
    zipFile zf = d->zip->getZipFile();
    int rc = zipOpenNewFileInZip4_64(zf, encoded.constData(), &zi, localExtra.constData(), uInt(localExtra.size()),
                                     centralExtra.constData(), uInt(centralExtra.size()), nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                     kUnixMadeBy, ascii ? 0 : kUtf8Flag, 1);
    if (rc == ZIP_OK && !data.data.isEmpty())
        rc = zipWriteInFileInZip(zf, data.data.constData(), unsigned(data.data.size()));
    const int closed = zipCloseFileInZipRaw64(zf, ZPOS64_T(data.size), uLong(data.crc));
    if (rc != ZIP_OK || closed != ZIP_OK)
        return d->fail(rc != ZIP_OK ? rc : closed);
    return true;
}

bool R7CacheArchive::Writer::addRaw(const R7CacheArchive &from, int index, const std::atomic<bool> *stop)
{
    Located at;
    if (!d->ok || !from.locate(index, &at))
        return false;
    // A source that cannot be read says so through from.errorCode().
    from.m_error = UNZ_OK;
    const auto sourceFailed = [&](int code) {
        from.m_error = code == UNZ_OK ? UNZ_BADZIPFILE : code;
        return false;
    };
    if (at.record->flags & Directory::Encrypted)
        return sourceFailed(UNZ_BADZIPFILE);
    unzFile uf = from.m_handle->uf();
    unz64_file_pos pos = Directory::filePos(*at.record, index);
    unz_file_info64 info;
    std::vector<char> &name = d->name;
    std::vector<char> &extra = d->extra;
    int rc = unzGoToFilePos64(uf, &pos);
    if (rc == UNZ_OK)
        rc = unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), extra.data(), uLong(extra.size()),
                                     nullptr, 0);
    if (rc != UNZ_OK)
        return sourceFailed(rc);
    const bool raw = info.compression_method == Z_DEFLATED;
    if (!raw && info.compression_method != 0)
        return sourceFailed(UNZ_BADZIPFILE);
    int method = 0;
    int level = 0;
    if ((rc = unzOpenCurrentFile2(uf, &method, &level, raw ? 1 : 0)) != UNZ_OK)
        return sourceFailed(rc);
    QByteArray &localExtra = d->localExtra;
    localExtra.resize(0xFFFF);
    const int localSize = unzGetLocalExtrafield(uf, localExtra.data(), unsigned(localExtra.size()));
    localExtra.resize(qMax(0, localSize));
    localExtra = withoutTag(localExtra, kZip64Tag);
    const QByteArray centralExtra
        = withoutTag(QByteArray(extra.data(), int(qMin<uLong>(info.size_file_extra, extra.size()))), kZip64Tag);

    zip_fileinfo zi {};
    zi.dosDate = info.dosDate;
    zi.internal_fa = info.internal_fa;
    zi.external_fa = info.external_fa;
    zipFile zf = d->zip->getZipFile();
    rc = zipOpenNewFileInZip4_64(zf, name.data(), &zi, localExtra.constData(), uInt(localExtra.size()),
                                     centralExtra.constData(), uInt(centralExtra.size()), nullptr, Z_DEFLATED,
                                     raw ? level : Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, info.version, info.flag & kUtf8Flag, 1);
    std::vector<char> &buffer = d->copyBuffer;
    buffer.resize(size_t(kCopyBlock));
    int n = 0;
    while (rc == ZIP_OK && (n = unzReadCurrentFile(uf, buffer.data(), unsigned(buffer.size()))) > 0) {
        rc = zipWriteInFileInZip(zf, buffer.data(), unsigned(n));
        if (rc == ZIP_OK && stop && stop->load(std::memory_order_relaxed))
            rc = ZIP_ERRNO;
    }
    const int sourceClosed = unzCloseCurrentFile(uf);
    const int closed = raw ? zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) : zipCloseFileInZip(zf);
    if (rc != ZIP_OK || closed != ZIP_OK)
        return d->fail(rc != ZIP_OK ? rc : closed);
    // A source that cannot be read leaves a broken copy: the whole write fails.
    if (n < 0 || sourceClosed != UNZ_OK) {
        sourceFailed(n < 0 ? n : sourceClosed);
        return d->fail(n < 0 ? n : sourceClosed);
    }
    return true;
}

bool R7CacheArchive::Writer::close(Sync sync)
{
    if (!d->zip)
        return false;
    d->zip->close();
    if (d->zip->getZipError() != ZIP_OK)
        d->fail(d->zip->getZipError());
    // Buffered bytes reach the file here; a full disk shows now, and so does
    // a failed sync.
    if (!d->file->finish(sync == Sync::ToDisk && d->ok))
        d->fail(ZIP_ERRNO);
    const bool ok = d->ok;
    d->ok = false;
    return ok;
}

namespace {

// pread(2) of exactly `length` bytes; false on an error or a short read.
bool preadExactly(int fd, qint64 at, char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, data, size_t(length), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        at += n;
        length -= n;
    }
    return true;
}

} // namespace

namespace {

// Where the end records of an open archive place its directory.
struct DirectoryPlace
{
    R7CacheArchive::Seal::State state = R7CacheArchive::Seal::State::Unreadable;
    int error = 0; // errno of Unreadable
    qint64 size = 0;
    quint64 offset = 0;
    quint64 length = 0;
};

// The end records as the reader finds them, from the file's last 64 KiB and
// its ZIP64 records: Sealed when they place a directory inside the file.
// `size` is the file's as openForPlace found it.
DirectoryPlace placeDirectory(int fd, qint64 size, const QString &path)
{
    DirectoryPlace place;
    place.size = size;
    // Every read below lies inside the file: a short one is a failed one (the
    // file shrank meanwhile).
    const auto unreadable = [&] {
        place.state = R7CacheArchive::Seal::State::Unreadable;
        place.error = errno != 0 ? errno : EIO;
        R7LOG(-10) << "Cannot read the archive " << path << ": " << std::strerror(place.error);
        return place;
    };
    // The end record's signature as the reader finds it: the last one in the
    // final 64 KiB.
    const qint64 back = qMin<qint64>(0xFFFF + kEndRecordSize, size);
    QByteArray tail(int(back), Qt::Uninitialized);
    if (!preadExactly(fd, size - back, tail.data(), back))
        return unreadable();
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    qint64 at = back - kEndRecordSize;
    while (at >= 0 && le32(t + at) != kEndSignature)
        --at;
    place.state = R7CacheArchive::Seal::State::NoDirectory;
    if (at < 0)
        return place;
    const qint64 end = size - back + at;
    quint64 directorySize = le32(t + at + 12);
    quint64 directoryOffset = le32(t + at + 16);
    if (end >= kZip64LocatorSize + kZip64EndRecordSize) {
        uchar locator[kZip64LocatorSize];
        if (!preadExactly(fd, end - kZip64LocatorSize, reinterpret_cast<char *>(locator), kZip64LocatorSize))
            return unreadable();
        if (le32(locator) == kZip64LocatorSignature) {
            const quint64 recordAt = le64(locator + 8);
            if (recordAt > quint64(end - kZip64LocatorSize - kZip64EndRecordSize))
                return place;
            uchar record[kZip64EndRecordSize];
            if (!preadExactly(fd, qint64(recordAt), reinterpret_cast<char *>(record), kZip64EndRecordSize))
                return unreadable();
            if (le32(record) != kZip64EndSignature)
                return place;
            directorySize = le64(record + 40);
            directoryOffset = le64(record + 48);
        }
    }
    if (directoryOffset > quint64(end) || directorySize > quint64(end) - directoryOffset)
        return place;
    place.state = R7CacheArchive::Seal::State::Sealed;
    place.offset = directoryOffset;
    place.length = directorySize;
    return place;
}

// The archive at `path` (a link followed, as every reader of it does)
// opened for placeDirectory(), never waiting on a pipe; -1 when it cannot
// be, with `state` set: NoDirectory when it is missing, else Unreadable with
// the errno in *error (EISDIR, R7RegularFile::kNotRegular for what is no
// regular file).
int openForPlace(const QString &path, qint64 *size, R7CacheArchive::Seal::State *state, int *error = nullptr)
{
    struct stat st {};
    const int fd = R7RegularFile::open(path, O_RDONLY, &st);
    *size = qint64(st.st_size);
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT) {
            *state = R7CacheArchive::Seal::State::NoDirectory;
        } else {
            *state = R7CacheArchive::Seal::State::Unreadable;
            if (error)
                *error = why;
            R7LOG(-10) << "Cannot read the archive " << path << ": " << std::strerror(why);
        }
    }
    return fd;
}

} // namespace

R7CacheArchive::Seal::State R7CacheArchive::directoryPlaced(const QString &path, int *systemError)
{
    Seal::State state = Seal::State::Unreadable;
    qint64 size = 0;
    const int fd = openForPlace(path, &size, &state, systemError);
    if (fd < 0)
        return state;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const DirectoryPlace place = placeDirectory(fd, size, path);
    if (systemError && place.state == Seal::State::Unreadable)
        *systemError = place.error;
    return place.state;
}

R7CacheArchive::Seal R7CacheArchive::seal(const QString &path)
{
    Seal seal;
    qint64 fileSize = 0;
    const int fd = openForPlace(path, &fileSize, &seal.state, &seal.error);
    if (fd < 0)
        return seal;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const DirectoryPlace place = placeDirectory(fd, fileSize, path);
    seal.state = place.state;
    seal.error = place.error;
    if (place.state != Seal::State::Sealed)
        return seal;
    const qint64 size = place.size;
    const quint64 directoryOffset = place.offset;
    const quint64 directorySize = place.length;
    const auto unreadable = [&] {
        seal.state = Seal::State::Unreadable;
        seal.error = errno != 0 ? errno : EIO;
        R7LOG(-10) << "Cannot read the archive " << path << ": " << std::strerror(seal.error);
        return seal;
    };
    // libcrypto's SHA-1 on the processor's SHA instructions: a commit of a
    // device of millions of documents digests hundreds of megabytes.
    R7Digest digest(R7Digest::Sha1);
    QByteArray block(int(qMin<qint64>(size - qint64(directoryOffset), qint64(kDirectoryBlock))), Qt::Uninitialized);
    for (qint64 from = qint64(directoryOffset); from < size;) {
        const qint64 n = qMin<qint64>(size - from, block.size());
        if (!preadExactly(fd, from, block.data(), n))
            return unreadable();
        digest.addData(block.constData(), int(n));
        from += n;
    }
    seal.state = Seal::State::Sealed;
    seal.text = QStringLiteral("zip %1 %2 %3 %4")
                    .arg(size)
                    .arg(directoryOffset)
                    .arg(directorySize)
                    .arg(QString::fromLatin1(digest.result().toHex()));
    return seal;
}
