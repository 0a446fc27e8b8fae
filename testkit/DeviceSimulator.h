#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>

// A fiscal device's file server played on 127.0.0.1 for tests: FSP v2 over
// UDP, with the key, sequence and duplicate rules of a standard server, counters
// per command and path, and faults injected by request number so every run
// repeats. Written from the protocol alone, with a packet codec of its own.
// It serves on threads of its own with POSIX sockets, so tests need no event
// loop. The TCP fronts carry the same server inside cash-register frames
// (command 3990) or printer text frames ("svc"), in chunks. TEST ONLY.
namespace testkit {

// What the device serves: files and folders in memory, keyed by device path
// ("FMEM/ECR_DATA.DAT"), plus hostile listing material.
class SimTree
{
public:
    // Read once into memory; names confined to root; symlinks skipped; times
    // from the files, whole seconds.
    static SimTree fromFolder(const QString &root);

    void addFile(const QString &path, const QByteArray &bytes, quint32 mtime); // parent folders made as needed
    void addDir(const QString &path, quint32 mtime);
    bool remove(const QString &path);
    void setMtime(const QString &path, quint32 mtime);
    void setListedSize(const QString &path, quint32 size);   // listing and status say this size
    void refuseListing(const QString &dir);                  // error reply to a listing of this folder
    void setRawListing(const QString &dir, const QByteArray &listing); // served as is (hostile cases)
    // An extra listing entry, nothing behind it (hostile names, "." and "..").
    void addListedOnly(const QString &dir, const QByteArray &name, quint8 type, quint32 size, quint32 mtime);
    QStringList files() const;                               // every file path, sorted
    QByteArray file(const QString &path) const;

    struct Node
    {
        bool dir = false;
        QByteArray bytes;
        quint32 mtime = 0;
        qint64 listedSize = -1;
    };
    struct ListedOnly
    {
        QByteArray name;
        quint8 type = 0;
        quint32 size = 0;
        quint32 mtime = 0;
    };

    static QString normalise(const QString &path);
    const Node *node(const QString &path) const;
    QVector<QPair<QString, Node>> children(const QString &dir) const; // sorted by name
    QVector<ListedOnly> listedOnly(const QString &dir) const { return m_listedOnly.value(normalise(dir)); }
    bool listingRefused(const QString &dir) const { return m_refused.contains(normalise(dir)); }
    bool hasRawListing(const QString &dir) const { return m_raw.contains(normalise(dir)); }
    QByteArray rawListing(const QString &dir) const { return m_raw.value(normalise(dir)); }

private:
    QMap<QString, Node> m_nodes; // "" is the root
    QMap<QString, QByteArray> m_raw;
    QSet<QString> m_refused;
    QMap<QString, QVector<ListedOnly>> m_listedOnly;
};

struct SimOptions
{
    int fileBlock = 1024;        // data bytes per file reply
    int listingBlock = 1024;     // bytes per listing block; 16..1024, need not be a multiple of 4
    QByteArray password;         // empty: not checked
    bool strictKeys = true;      // a request with a stale key is dropped (duplicates excepted)
    bool dotEntries = false;     // "." and ".." in listings
    quint32 keySeed = 1;         // reply keys from a seeded generator, so runs repeat
    int replyLatencyMs = 0;      // added before every reply (a device on a LAN)
    int maxSeconds = 300;        // serving stops after this (the run is bounded)
    quint64 maxRequests = 5000000;
    // TCP fronts: hex characters per reply chunk (0: one chunk per reply; else even).
    int chunkHexChars = 0;
    bool upperCaseReplyHex = false;
    // received() keeps every request; a readout of millions of files runs
    // without it.
    bool keepLog = true;
};

struct SimFault
{
    enum Kind { DropRequest, DropReply, DuplicateReply, StaleReplyFirst, ForeignSourcePort,
                CorruptChecksum, ErrorReply, SequenceOffset, WrongPosition, Truncate, Oversize,
                Delay, ShortBlock, ErrorPastEof, Silence,
                // Kinds of the TCP fronts: they act on the reply frames of the FSP request they hit.
                SplitWrite,          // each frame written in `value` pieces, with short pauses
                TwoFramesOneWrite,   // a frame under another token and the reply in one write
                NoiseBefore,         // a frame start and `value` filler bytes first, without an end
                DleCanBefore,        // a cancelled frame first (cash)
                BadFrameCrc,
                UnknownFieldType,    // a frame with an unknown field type first (cash)
                WrongTokenFirst,     // a copy under another token first
                WrongTokenFlood,     // frames under other tokens every 100 ms, never the right one
                AcceptedFirst,       // cash code word 1 with no fields first
                CashErrorFrame,      // cash code word 0 with four V values, in place of the reply
                TextErrorReply,      // "?n" (n = value) in place of the reply
                EmptyChunk,          // the last chunk's data empty, flags 2
                CorruptFspChunk,     // the FSP checksum broken in the last chunk
                NeverLast,           // follow-ups keep getting filler chunks, none with flags 2
                CloseConnection };
    Kind kind;
    quint64 at = 1;              // the at-th request that matches `command` and `path`
    quint8 command = 0;          // 0: any command
    QString path;                // empty: any path; else only requests naming this path
    int times = 1;               // consecutive requests hit; 0 = every one from `at` on
    int value = 0;               // offset, byte count or milliseconds, by kind
    // ShortBlock cuts a file or status reply's data to `value` bytes (0: half);
    // ErrorPastEof answers reads at or past the end with an error reply.
};

struct SimRequest
{
    quint8 command = 0;
    quint16 key = 0, seq = 0;
    quint32 pos = 0;
    QByteArray data;             // as received
    QString path;                // without password
    quint16 sourcePort = 0;      // on the TCP fronts, the connection's peer
    quint32 sourceAddress = 0;   // IPv4, host order
};

class DeviceSimulator
{
public:
    enum class Front { Udp, TcpCash, TcpPrinter };

    explicit DeviceSimulator(SimTree tree, SimOptions options = {});
    ~DeviceSimulator(); // stops and joins
    DeviceSimulator(const DeviceSimulator &) = delete;
    DeviceSimulator &operator=(const DeviceSimulator &) = delete;

    quint16 start(Front front);                 // 127.0.0.1, ephemeral port; 0 when it cannot bind
    void stop();
    QString address(Front front) const;         // "127.0.0.1:<port>", or "IP:127.0.0.1:<port>"
    static int sessionKind(Front front);        // 2, 3 and 1
    void setTree(SimTree tree);
    void addFault(const SimFault &fault);
    void clearFaults();
    quint64 requests(quint8 command) const;     // received, per command
    quint64 requestsFor(const QString &path) const;
    quint64 totalRequests() const;
    quint64 duplicates() const;                 // answered from the reply cache
    quint64 dropped() const;                    // bad checksum, bad key, over-long
    quint64 frames() const;                     // TCP fronts: request frames received
    quint64 frameErrors() const;                // request frames that break the exchange's rules
    quint64 connections() const;
    void resetCounters();
    QVector<SimRequest> received() const;       // every request, in order
    // Called on the serving thread as each request arrives, before it is answered.
    void setRequestHook(std::function<void(const SimRequest &)> hook);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace testkit
