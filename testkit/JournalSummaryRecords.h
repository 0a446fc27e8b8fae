#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// Typed writers of the journal records a document summary, the fiscalisation
// record, long text chains and daily reports are read from, plus the event,
// text, graphics and key records that decide a document's type. Fields are laid
// out from the record tables, independent of the journal parser.
namespace testkit {
namespace summary {

// 'o' and 0xD1. serialWidth is 11 on ordinary devices, 64 on virtual ones.
struct RecFiscalization
{
    QString name; // 40
    quint32 seconds = 0;
    std::array<quint16, 7> vat {};
    quint8 workMode = 0;
    QString inventoryNo; // 14
    QString serialNo;    // serialWidth
    quint8 counterMode = 0;
    QString currency;       // 3
    QString nip;            // 10
    QString textAt87;       // 20
    QString taxOffice;      // 10
    QString serviceNip;     // 10
    QString technicianId;   // 10
    QString technicianData; // 40
    quint8 usageType = 0, ownershipType = 0; // written for 0xD1 only
};

enum class FiscalizationCode { O, D1 };
QByteArray payload(const RecFiscalization &r, int serialWidth, FiscalizationCode code);

// 'p' and 'B': a daily report. Which fields are written follows the form.
struct RecDaily
{
    quint16 number = 0;
    quint32 seconds = 0;
    QString currency; // 3
    std::array<quint16, 7> vat {};
    quint8 flag = 0;
    quint32 emergencies = 0, userEvents = 0, onlineEvents = 0;
    std::array<qint64, 7> totalizers {};
    quint16 receipts = 0, receiptsVoided = 0;
    qint64 voidedValue = 0;
    std::array<qint64, 7> totalizersFV {}; // B, P1
    quint16 invoices = 0, invoicesVoided = 0;  // B, P1
    qint64 voidedFVValue = 0;                  // B, P1
    std::array<qint64, 7> totalizersPh {};     // P1 with the pharmacy block
    quint16 pharmacyQuotes = 0;                // P1 with the pharmacy block
    quint16 tickets = 0, ticketsInternational = 0;
    quint16 ticketsReducedWithSurch = 0, ticketsReducedNoSurch = 0; // B, P2
    qint64 totalNoPTU = 0;                                          // B, P2
    quint32 changes = 0, lastNonfiscalNo = 0;
    quint32 startSale = 0, endSale = 0; // seconds since 2000
    quint32 finalValue = 0;
    QByteArray reservedB = QByteArray(4, '\0'); // B: the 4 bytes at 140, never read
};

// P0: layout 0 (108 bytes). P1: layout 1, or 2 without the reduced-ticket
// flag (140 + 24 bytes, or 184 + 24 with the pharmacy block). P2: layout 2 with
// that flag (122 bytes). B: record 'B' (178 bytes).
enum class DailyForm { P0, P1, P1Pharmacy, P2, B };
QByteArray payload(const RecDaily &r, DailyForm form);

// 0xC0, 0xC2: one piece of a long text, flag 1 on the last piece.
QByteArray chainPiece(quint8 flag, const QByteArray &text);

// 0x80: an event (13-byte record) or, with shortForm, its number alone (7 bytes).
QByteArray event(qint8 number, quint32 seconds, quint16 value);
QByteArray eventShort(qint8 number);

// 0x0A: one printed line, its length byte first (Windows-1250).
QByteArray line(const QString &text);
QByteArray lineBytes(const QByteArray &text);

// 'H': a free text filling the whole payload (Windows-1250, no padding).
QByteArray freeText(const QString &text);

// 'I': image header (four values) and image bytes.
QByteArray image(quint32 kind, quint32 width, quint32 height, quint32 flags, const QByteArray &data);

// 'Z': graphics bytes as they stand.
QByteArray graphics(const QByteArray &data);

// 0x8A: key offset in the certificate file and key type.
QByteArray keyReference(quint32 offset, quint8 keyType);

// 0x8E: the device's public key bytes.
QByteArray publicKey(const QByteArray &key);

// 0x8F: certificate exchange with its number.
QByteArray certificateExchange(quint32 number);

} // namespace summary
} // namespace testkit
