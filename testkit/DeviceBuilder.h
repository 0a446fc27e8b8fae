#pragma once

// Whole signed devices for tests, benchmarks and fuzz seeds: a journal of
// several volumes with documents of every type, its medium descriptions and key
// files, the fiscal-memory files with their JWS signatures, and faults switched
// on one at a time. Everything is signed with the TEST ONLY keys of crypto.h and
// written with testkit's own record writers and QuaZip directly, never through a
// reader of the project, so a misread layout cannot agree with itself.
//
// The standard devices' documents are printed as a shop's fiscal printer
// prints them (DeviceBuilderPrinted.cpp): header text and logo, sale lines in
// several VAT rates with discounts, every payment form, three cashiers, every
// barcode kind.
//
// A build is deterministic: the same spec gives the same bytes on every run.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace testkit {

enum class DeviceFlavour {
    // Maker signature, KEY.DER per volume, FMEM files signed with JWS, one 'm'
    // chain over all documents, 't' over the bytes before the 't' header.
    Physical,
    // No FMEM files; 't' over the SHA-256 of the document's hash source text,
    // five per-type chains linked through 0xB6/0xB7.
    Virtual,
};

enum class MediumFiles { Medium, Travek, Both };

enum class KeySource {
    KeyFiles,                // KEY.DER and KEY.SIG in every volume
    FiscalMemoryCertificate, // no key files: the fiscalisation certificate in CERT.DAT
    ReplacementOnly,         // no key files, no FMEM files: a key-replacement document announces the key
};

// How a document's maker signature travels.
enum class MakerSignature { Record0x20, SigFile, None };

enum class ChainRestartForm {
    Phase2, // m = SHA-256(t)
    Phase3, // m = SHA-256(32 zero bytes || t)
};

// The chain a document belongs to. The physical flavour has one chain over all
// documents; the virtual flavour one per kind.
enum class DocumentChain { None, Physical, Daily, CancelledReceipts, CancelledInvoices, Receipts, Invoices };

enum class Tamper {
    // document
    FlipByteBeforeT,   // one byte of the first record changed after all signing
    WrongT,            // 't' signed with the other device key; 'm' and maker signature over it
    WrongM,            // 'm' replaced by other bytes before the maker signature
    DropDocument,      // left out of every output; its successor still links to it
    NoT,               // written without 't' and 'm'
    BrokenFirstRecord, // the first record's length field 0
    NoMakerSignature,  // neither 0x20 nor ".SIG"
    WrongSigFile,      // its ".SIG" signed over other bytes
    WrongPrevSha,      // virtual: 0xB7 is not the previous document's 'm'
    ChainRestart,      // virtual: 0xB6 = 0 inside its chain
    PrevMissing,       // virtual: 0xB6 names a number the device does not have
    ReplacementTypeByte0, // the key-replacement document's 0x8A type byte 0
    JpkChanged,        // virtual daily report: rapDob changed after 't'; maker signature after the change
    // device
    DailyNumberGap, // virtual: daily numbers skip one (1, 2, 4, 5 ...); chains intact
    // volume
    ForeignKeyDer,        // KEY.DER replaced by DeviceB's certificate; KEY.SIG kept
    KeyDerNotCertificate, // KEY.DER is 600 junk bytes; KEY.SIG valid over them
    NoKeyFiles,           // neither KEY.DER nor KEY.SIG
    NoKeySig,             // KEY.DER without KEY.SIG
    WrongKeySig,          // KEY.SIG over other bytes
    MixedByteOrder,       // with legacyLittleEndian: this volume's KEY.SIG big-endian
    FlipMediumByte,       // the medium description changed after signing
    // fiscal-memory file (target: its name, e.g. "RECIDX.DAT")
    FmemDataChanged,        // content changed, ".SIG" kept
    FmemWrongSize,          // JWS payload size off by one
    FmemOtherFilesSig,      // the ".SIG" of another FMEM file
    FmemAlgHS256,           // header "alg": "HS256"
    FmemBrokenCertificate,  // x5c[0] truncated
    FmemSignatureFlipped,   // one byte of the signature part changed
    FmemForeignCertificate, // re-signed under a self-signed DeviceB certificate
};

QString tamperName(Tamper tamper);
inline uint qHash(Tamper tamper, uint seed = 0)
{
    return ::qHash(int(tamper), seed);
}

struct TamperSwitch
{
    Tamper kind;
    int volume = -1; // volume tampers; the document's volume for document tampers
    int fileNo = -1; // document tampers: the document's file number
    QString file;    // FMEM tampers: the file name without folder

    static TamperSwitch document(Tamper kind, int volume, int fileNo) { return { kind, volume, fileNo, {} }; }
    static TamperSwitch onVolume(Tamper kind, int volume) { return { kind, volume, -1, {} }; }
    static TamperSwitch fmem(Tamper kind, const QString &file) { return { kind, -1, -1, file }; }
    static TamperSwitch device(Tamper kind) { return { kind, -1, -1, {} }; }
};

struct VolumeSpec
{
    int number = 0;
    int documents = 0;
    MediumFiles medium = MediumFiles::Medium;
    int mediumVersion = 5; // 3, 4 or 5
    quint16 workMode = 1;
};

// A bad element of "timestamps.json".
struct TimestampRow
{
    QByteArray json; // the element's exact JSON text
};

struct DeviceSpec
{
    DeviceFlavour flavour = DeviceFlavour::Physical;
    // 0: 104 for physical, 200 for virtual. 3 or 8 make a brand-1 device
    // signed with Maker1.
    int deviceType = 0;
    QByteArray uniq = QByteArrayLiteral("ABC12345678901"); // 14 bytes; "ABC 1234567890" has a blank
    // Empty: volume 0 (before fiscalisation, 20 documents) and volume 1 (60).
    QVector<VolumeSpec> volumes;
    bool numbersRestartPerVolume = false;
    KeySource keySource = KeySource::KeyFiles;
    // The document (0-based, in (volume, number) order) that becomes a key
    // replacement: 0x80 type 15, 0x8A with the new certificate's CERT.DAT
    // offset and type 1, 0x8E with the DER certificate; it and every later
    // document are signed with DeviceB. -1: none (the standard device's type-15
    // document then announces a TLS key, type byte 2, which signs nothing).
    int keyReplacementAt = -1;
    bool legacyLittleEndian = false;
    // Documents (0-based ordinals) whose maker signature is a ".SIG" entry.
    QSet<int> sigFileDocuments;
    // A restart of the physical chain at this document (0-based ordinal).
    int chainRestartAt = -1;
    ChainRestartForm chainRestartForm = ChainRestartForm::Phase2;
    // "timestamps.json" with one element per document, plus these rows.
    bool timestamps = false;
    QVector<TimestampRow> badTimestamps;
    bool ecrWindows1250 = false;
    QVector<TamperSwitch> tampers;
    // Time of the first file; every file time has odd seconds.
    QDateTime firstTime = QDateTime(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
    // Sale lines of each receipt and invoice, in three VAT rates and a few
    // names; 0 keeps the one or two lines of the standard bodies. The scale
    // benchmarks ask for about five, as a shop's device has.
    int saleLines = 0;
};

struct BuiltFile
{
    QString name; // the cache entry name
    QByteArray bytes;
    QDateTime time; // UTC, whole odd seconds
};

struct BuiltDocument
{
    QString entry; // "1/EJ0/DOC/0/00/00/00000021.BIN"
    int volume = 0;
    int fileNo = 0;
    int type = 0;
    bool cancelled = false;
    // 'A' number of receipts and invoices, the report number of daily reports, else -1.
    int fiscalOrDailyNumber = -1;
    int nonFiscalNumber = -1; // 'D' number, else -1
    DocumentChain chain = DocumentChain::None;
    int prevNo = -1; // virtual: 0xB6 as written
    MakerSignature signature = MakerSignature::Record0x20;
    bool hasT = true;
    bool hasM = true;
    bool dropped = false; // DropDocument: listed here, absent from every output
};

// Where writeTree puts the files.
struct Layout
{
    enum Kind { Cache, Device, Volume, FiscalMemory } kind = Cache;
    int volume = -1;
};
// "<vol>/EJ0/…" and "FMEM/…", as the entries are named.
extern const Layout CacheLayout;
// "FMEM/…" and "EJ0/…" of the newest volume: what a device serves.
extern const Layout DeviceFiles;
// A copied medium: the files below "<v>/EJ0/".
Layout VolumeFolder(int volume);
// The files below "FMEM/".
extern const Layout FiscalMemoryFolder;

struct ZipOptions
{
    bool lowerCaseNames = false;
    // Names written twice: the earlier copy holds other bytes.
    QStringList duplicateNames;
    // Names written a second time with their letter case changed.
    QStringList caseVariantNames;
    // Extra entries with chosen names and bytes, after the device's.
    QVector<QPair<QString, QByteArray>> extraEntries;
    bool stored = false; // stored instead of deflated
    // Entries whose CRC field is written wrong (their data intact).
    QStringList badCrcNames;
};

class DeviceBuilder
{
public:
    explicit DeviceBuilder(const DeviceSpec &spec = {});
    ~DeviceBuilder();
    DeviceBuilder(const DeviceBuilder &) = delete;
    DeviceBuilder &operator=(const DeviceBuilder &) = delete;

    static DeviceSpec standardPhysical();
    static DeviceSpec standardVirtual();

    const DeviceSpec &spec() const;
    int deviceType() const;
    QString uniq() const;

    // Every file in archive order: FMEM files (each followed by its ".SIG"),
    // then per volume the medium description, key files and documents.
    const QVector<BuiltFile> &files() const;
    const QVector<BuiltDocument> &documents() const;
    // The file tree of a layout: path -> bytes (paths with "/").
    QMap<QString, QByteArray> tree(const Layout &layout) const;
    // The same as files on disk, with their modification times; false on a write error.
    bool writeTree(const QString &dir, const Layout &layout) const;

    // ZIP64, UT times, mode 0100644.
    bool writeCacheZip(const QString &path, const ZipOptions &options = {}) const;
    // <cacheRoot>/<new uuid>/ with "cache" and "device.json"; returns the folder.
    QString writeDeviceFolder(const QString &cacheRoot, const ZipOptions &options = {}) const;
    // The cache entries plus "device.json".
    bool writeExportZip(const QString &path, const ZipOptions &options = {}) const;
    // A "device.json" that the disk cache reads for this device.
    QByteArray deviceJson() const;

    // Certificates the device uses (DER).
    static QByteArray deviceACertificate();
    static QByteArray deviceBCertificate();

    // Large mode: `documents` documents straight into a cache ZIP, signed on
    // `threads` threads (0: all cores); memory does not grow with the count.
    // Mostly receipts, a daily report every 500 documents, other types in
    // between. Their bodies are the plain ones (a few records each, no
    // printed order, one cashier): the standard devices print like a shop's
    // printer, these keep the benchmarks' bytes and speed. bodyPool > 0
    // reuses that many signed bodies (quick local runs, never for reported
    // figures). Returns false on a write error.
    static bool writeLarge(const DeviceSpec &spec, qint64 documents, const QString &zipPath, int threads = 0,
                           int bodyPool = 0);
    static bool writeLargeTree(const DeviceSpec &spec, qint64 documents, const QString &dir, const Layout &layout,
                               int threads = 0, int bodyPool = 0);
    // Bumped whenever the bytes the large mode writes for a spec change:
    // benchmarks key their cached files by it.
    static int version();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// The entry name of document `number` in volume `volume`: "%1/EJ0/DOC/%2/%3/%4/%5.BIN".
QString documentEntryName(int volume, quint32 number);

} // namespace testkit
