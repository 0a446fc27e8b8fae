#pragma once

#include "r7protmem_export.h"

#include "BcdCore.h"
#include "R7DeviceDescription.h"
#include "datePresented.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <tuple>
#include <vector>

// One journal document file: its bytes, the catalogue of its records and the
// getters that decode single records on demand.
//
// A file is a plain sequence of records, each a 6-byte big-endian header
// (a field nobody reads, the record code, the record length counting the
// header) followed by its payload. Every getter takes a catalogue index (the
// position in the whole catalogue, not the n-th record of a code) and decodes
// whatever record is there with its own layout; an index or payload offset
// outside the file gives the getter's empty value, and layout bytes beyond the
// end of the file read as 0. Nothing here throws, and no getter reads outside
// the bytes given to parse().
//
// A value type; one object per document. Not thread-safe, but distinct
// objects may live on different threads.
class R7PROTMEM_EXPORT R7ProtMemFile
{
public:
    // One record of the catalogue. Only named accessors, so that length and
    // offset can never be swapped by position.
    class CatalogEntry
    {
    public:
        constexpr CatalogEntry(quint16 code, quint32 length, quint32 payloadOffset)
            : m_code(code)
            , m_length(length)
            , m_payloadOffset(payloadOffset)
        {
        }
        // The record code.
        constexpr quint16 code() const { return m_code; }
        // The record length in bytes, the 6-byte header included.
        constexpr quint32 length() const { return m_length; }
        // The file offset of the first byte after the header.
        constexpr quint32 payloadOffset() const { return m_payloadOffset; }

        friend constexpr bool operator==(const CatalogEntry &a, const CatalogEntry &b)
        {
            return a.m_code == b.m_code && a.m_length == b.m_length && a.m_payloadOffset == b.m_payloadOffset;
        }
        friend constexpr bool operator!=(const CatalogEntry &a, const CatalogEntry &b) { return !(a == b); }

    private:
        quint16 m_code;
        quint32 m_length;
        quint32 m_payloadOffset;
    };

    // ---- result structures: configuration, event and text records ----

    // 0x8C: command code with its online and offline state.
    struct Record_0x8C
    {
        QString commandCode;
        quint32 numberAt42 = 0;
        quint32 numberAt46 = 0;
        quint8 byteAt50 = 0;
    };

    // 'F'
    struct Record_F
    {
        quint32 number = 0;
        QString textAt0;
        QString textAt57;
    };

    // 'l': text block; lines holding line feeds are split into their parts.
    struct Record_l
    {
        QStringList lines;
        quint8 mark = 0x28;
    };

    // 0xE4, 0xE5: port of departure, destination or transfer.
    struct Record_E4E5
    {
        QString port;
        QString text;
    };

    R7ProtMemFile();
    R7ProtMemFile(const R7ProtMemFile &other);
    R7ProtMemFile(R7ProtMemFile &&other) noexcept;
    R7ProtMemFile &operator=(const R7ProtMemFile &other);
    R7ProtMemFile &operator=(R7ProtMemFile &&other) noexcept;
    ~R7ProtMemFile();

    // ---- input ----

    // Stores the bytes and the description of the device that wrote them and
    // catalogues the records. False only when the first record header is
    // unusable (a length below 6). A second call appends to the catalogue.
    bool parse(const QByteArray &bytes, const R7DeviceDescription &device);
    const QByteArray &getBinary() const;
    R7DeviceDescription getThisDevice() const;
    // Later getters decode layout-dependent records by the new description;
    // the summary is not recomputed.
    void setThisDevice(const R7DeviceDescription &device);

    // ---- catalogue (linear scans in file order) ----

    const std::vector<CatalogEntry> &catalog() const;
    bool contains(quint16 code) const;
    // Index of the first record with the code, or the record count.
    unsigned int idxOf(quint16 code) const;
    // Payload offset of the first record with the code, or its header offset
    // with withHeader set; 0xFFFFFFFF when there is none. Signature checks
    // hash the file up to these offsets, so they must stay exact.
    quint32 offsetOf(quint16 code, bool withHeader) const;
    // The code at the index, or 0 at or past the count.
    int typeAt(quint32 index) const;

    // The twelve packed-BCD digits as one number, signed: a first byte above
    // 0x49 marks a ten's-complement negative. Amounts give hundredths.
    static qint64 Bcd2U64(const tBcdVal &value);

    // ---- signature, chain and key records: bytes exactly as stored ----

    QByteArray get0x20(unsigned int index) const; // 64-byte SHA-1 signature
    QByteArray gett(unsigned int index) const;    // 256-byte SHA-256 signature
    QByteArray getm(unsigned int index) const;    // 32-byte chained SHA-256 value
    QByteArray get0xB7(unsigned int index) const; // same as getm
    QByteArray get0x8E(unsigned int index) const; // whole payload: device public key
    QByteArray getZ(unsigned int index) const;    // whole payload

    // ---- configuration, event, text and graphics records ----

    // 0x0A: printed text line, box-drawing bytes turned into their characters.
    QString get0x0A(unsigned int index) const;
    // 'H': the whole payload as text.
    QString getH(unsigned int index) const;
    QString get0xC1(unsigned int index) const;
    // 0xE0..0xE3: text whose width follows the record code, trailing line feeds removed.
    QString get0xE0E1E2E3(unsigned int index) const;
    // Text of exactly the given width at payload offset 0 (0x83: 3, 0x84: 100,
    // 0x88: 20, 0x89: 140, 'G': 10, 'q': 41, 0xC1: 124, 0xC3: 165).
    QString get0x8xG(unsigned int index, int length) const;

    // 0x80: (event number as a signed byte, date, 16-bit value); (-1, zero date, 0) when out of range.
    std::tuple<int, datePresented, int> get0x80(unsigned int index) const;
    // 0x81: the seven new VAT rate codes for A..G; always seven entries.
    std::vector<unsigned short> get0x81(unsigned int index) const;
    // 0x82: the date before and after a change; always two entries.
    std::vector<datePresented> get0x82(unsigned int index) const;
    // 0x85: program name and version, and 32 bytes as 64 upper-case hex digits; empty when out of range.
    QStringList get0x85(unsigned int index) const;
    // 0x86, 'e', 0xD2, 0xD3: the byte at 0.
    unsigned char get0x86eD3D2(unsigned int index) const;
    // 0x87, 0x8F, 0xB5, 0xB6, 'T': the u32 at 0.
    unsigned int get0x87(unsigned int index) const;
    unsigned int get0x8f(unsigned int index) const;
    unsigned int get0xB5(unsigned int index) const;
    unsigned int get0xB6(unsigned int index) const;
    unsigned int getT(unsigned int index) const;
    // 0x8A: (key offset in the certificate file, key type).
    std::tuple<unsigned int, unsigned char> get0x8A(unsigned int index) const;
    // Consecutive texts of the given widths (0x8B: 6, 70, 70, 70, 15, 15; 'f': 40, 13).
    QStringList get0x8x2(unsigned int index, std::vector<int> widths) const;
    Record_0x8C get0x8C(unsigned int index) const;
    Record_F getF(unsigned int index) const;
    // 'i': (byte, number of a graphic stored in another document).
    std::tuple<unsigned char, unsigned int> geti(unsigned int index) const;
    // 'I': four header values; unless the record length is 22, imageBytes
    // becomes the image data (cut at the end of the file).
    std::vector<unsigned int> getI(unsigned int index, QByteArray &imageBytes) const;
    Record_l getl(unsigned int index) const;
    Record_E4E5 get0xE4E5(unsigned int index) const;

private:
    // The document summary, derived once after parsing.
    struct DocInfo
    {
        bool cancelled = false;
        qint32 number = -1;
        qint32 fiscalNumber = -1;
        qint32 type = 0;
        qint64 total = -1;
        QString dateText;
        datePresented origDate;
        QString nip;
        QString systemNumber;
        QString transactionNumber;
        QString cashier;
    };

    bool buildDocInfo();

    // The entry at the index when its payload starts inside the file, else null.
    const CatalogEntry *entryAt(unsigned int index) const;
    // The payload end of the entry, cut at the end of the file.
    quint64 payloadEnd(const CatalogEntry &entry) const;

    // Readers of absolute file offsets; bytes past the end read as 0.
    quint8 getU8(quint64 offset) const;
    quint16 getU16(quint64 offset) const;
    quint32 getU32(quint64 offset) const;
    quint32 getU32LE(quint64 offset) const;
    static constexpr quint32 recHeaderSize() { return 6; }
    // Up to count bytes from offset, fewer at the end of the file.
    QByteArray bytesAt(quint64 offset, qint64 count) const;
    tBcdVal bcd6At(quint64 offset) const;
    tBcdVal bcd4At(quint64 offset) const;
    tBcdValEx bcd12At(quint64 offset) const;
    datePresented dateAt(quint64 offset) const;

    // Text rules.
    QString getUniString(quint64 offset, int length) const;        // text(n)
    QString getUniStringTrimmed(quint64 offset, int length) const; // trimmed text(n)
    QString getLatin1String(quint64 offset, int length) const;     // Latin-1 text(n)
    QString textToQString(quint64 offset, int count) const;        // printable text, NULs kept
    QString getUniStringR(quint64 offset, int length) const;       // printable text(n)
    static QString stripTrailingZeros(const QString &text);
    static QString removeTrailingLineFeeds(QString text);
    QString getStrAuto(unsigned int index) const;

    QByteArray m_binary;
    DocInfo m_docInfo;
    std::vector<CatalogEntry> m_catalog;
    R7DeviceDescription m_device;
};
