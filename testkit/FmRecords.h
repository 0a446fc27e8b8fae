#pragma once

// Writers of fiscal-memory files for tests, benchmarks and fuzz seeds: record
// bodies of RECDATA.DAT and whole CERT.DAT files. They take plain values and lay
// the bytes out from their own field tables; nothing here includes fm/, so a
// misread layout in the library cannot agree with itself.
//
// Every writer gives exactly the stored size. For short-data tests cut the
// result with QByteArray::left(n).

#include <QByteArray>
#include <QString>

#include <array>

namespace testkit {

// A text field: a QString written in Windows-1250 (the test stops when it does
// not fit or has a character outside Windows-1250), or raw bytes written as they
// are, so a test can put a 0x00 early, fill the width without 0x00 or use code
// points Windows-1250 leaves undefined. Both are padded with 0x00 to the width.
class FmText
{
public:
    FmText() = default;
    FmText(const QString &text);
    FmText(const char *utf8);
    static FmText raw(const QByteArray &bytes);

    QByteArray field(int width) const;

private:
    QString m_text;
    QByteArray m_raw;
    bool m_isRaw = false;
};

// Point-of-sale address, in stored order.
struct FmAddress
{
    FmText postalCode; // 6
    FmText city;       // 70
    FmText post;       // 70, the post-office town
    FmText street;     // 70
    FmText number;     // 15
    FmText room;       // 15
};

struct FmFiscalization
{
    FmText nip;                      // 10
    quint8 counterMode = 0;          // byte 10
    quint8 workMode = 0;             // byte 11
    FmText inventoryNo;              // 14
    FmText serialNo;                 // 11
    FmText currency;                 // 3
    std::array<quint16, 7> vat = {}; // raw rate codes, letters A..G
    quint32 tlsOffset = 0;
    quint32 jsonOffset = 0;
    QByteArray checksum;             // 32 raw bytes (shorter is padded with zeros)
    FmText updateUrl;                // 140
    FmText cpdUrl;                   // 100
    FmText name;                     // 256
    FmAddress address;
};

// Amounts are in hundredths (ten's complement for negatives).
struct FmDaily
{
    quint16 receipts = 0;
    quint16 receiptsVoided = 0;
    std::array<qint64, 7> totalizers = {};
    qint64 voidedValue = 0;
    quint32 changes = 0;
    // layout 1 only:
    std::array<qint64, 7> totalizersFV = {};
    quint16 invoices = 0;
    quint16 invoicesVoided = 0;
    qint64 voidedFVValue = 0;
    // layout 1 with flag 0x8000 clear only:
    quint16 pharmacyQuotes = 0;
    std::array<qint64, 7> totalizersPh = {};
    // always:
    qint64 total = 0;
    quint32 lastNonfiscalNo = 0;
    quint32 startSale = 0; // seconds since 2000-01-01 00:00 UTC
    quint32 endSale = 0;
    // layout 1 only:
    quint16 ticketsInternational = 0;
    quint16 tickets = 0;
    // always:
    quint32 emergencies = 0;
    quint32 userEvents = 0;
    quint32 onlineEvents = 0;
    quint32 failedUploads = 0;
    QByteArray sign; // 256 bytes; shorter is padded with zeros
    // layout 1 with flag 0x1000000 set only:
    qint64 totalNoPTU = 0;
    quint16 ticketsNoPTU = 0;
    quint16 ticketsNormal = 0;
    quint16 ticketsReducedWithSurch = 0;
    quint16 ticketsReducedNoSurch = 0;
};

// Record bodies of RECDATA.DAT.
QByteArray fmStringBody(const FmText &text, int width); // currency 3, transfer config 100, update source 140, inspection 20
QByteArray fmByteBody(quint8 value);                    // service mode, read-only mode
QByteArray fmUpdateFailedBody(quint32 cause);
QByteArray fmClearRamBody(quint16 fiscalCause, quint16 appCause);
QByteArray fmProtMemChangeBody(quint16 lastDailyNumber, quint32 lastDocNumber);
QByteArray fmKeyReplaceBody(quint32 offset, quint8 certType);
QByteArray fmDateChangeBody(quint32 before, quint32 after);
QByteArray fmFirmwareUpdateBody(const FmText &version, const QByteArray &sha256);
QByteArray fmAddressBody(const FmAddress &address);
QByteArray fmPtuBody(const std::array<quint16, 7> &codes);
QByteArray fmFiscalizationBody(const FmFiscalization &record);
// 346 bytes unless layout is 1; then 402 with flag 0x8000 set, 446 with it clear,
// each 14 more with flag 0x1000000.
QByteArray fmDailyBody(const FmDaily &record, quint32 layout, quint64 flags);
int fmDailySize(quint32 layout, quint64 flags);

// CERT.DAT: entries of a 1-byte type and a 4-byte length (of the whole entry,
// header included) in one byte order, followed by the certificate.
class CertDatWriter
{
public:
    explicit CertDatWriter(bool bigEndian = false);

    // The offset the next entry starts at.
    quint32 offset() const;

    // A well-formed entry: length = 5 + certificate size.
    CertDatWriter &entry(quint8 type, const QByteArray &der);
    // A bare header with any type and length (empty slots, lengths 0, 1 to 4,
    // 0xFFFFFFFF, lengths past the end).
    CertDatWriter &header(quint8 type, quint32 length);
    CertDatWriter &raw(const QByteArray &bytes);
    // Erased flash: n bytes of 0xFF.
    CertDatWriter &erased(int n);

    const QByteArray &bytes() const { return m_data; }

private:
    QByteArray m_data;
    bool m_bigEndian;
};

} // namespace testkit
