#pragma once

// Writers of the files of a device's fiscal memory for tests, benchmarks and
// fuzz seeds: RECIDX.DAT, ECR_DATA.DAT, SALE.DAT, the four ticket files, and
// FmBuilder, which composes a whole fiscal memory. Nothing here includes fm/.

#include "FmRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace testkit {

// One RECIDX.DAT entry (11 bytes, big-endian).
struct FmIndexEntry
{
    quint32 date = 0; // seconds since 2000-01-01 00:00 UTC
    quint16 number = 0;
    quint32 address = 0;
    quint8 type = 0;
};
QByteArray fmRecIdx(const std::vector<FmIndexEntry> &entries, const QByteArray &trailing = QByteArray());

// ECR_DATA.DAT: the four members the model reads, inside "ECR_DATA".
struct FmEcrData
{
    QString uniqueNumber;
    QString mapId;
    QString fmChksum;
    QString factoryNumber;
    bool mapIdAsNumber = false; // "Map_id" written as a JSON number
    QStringList missing;        // member names left out
    bool windows1250 = false;   // the whole text encoded in Windows-1250, not UTF-8
};
QByteArray fmEcrData(const FmEcrData &data);

// One SALE.DAT item (27 bytes).
struct FmSaleItem
{
    quint8 kind = 0;   // 0 receipt, 1 voided receipt, 2 invoice, 3 voided invoice
    qint64 value = 0;  // hundredths
    QByteArray hash;   // 20 bytes (shorter is padded with zeros)
};
QByteArray fmSaleDat(const std::vector<FmSaleItem> &items, const QByteArray &trailing = QByteArray());

// Ticket files.
struct FmTicketDay
{
    qint16 first = 0;
    qint16 second = 0;
    quint32 saleOffset = 0xFFFFFFFF;
    quint8 saleCount = 0;
};
struct FmReductionGroup
{
    quint8 id = 0;
    FmText name; // 40
};
struct FmReduction
{
    quint8 id = 0;
    qint64 value = 0;
    FmText name; // 40
    quint8 extra = 0;
};
struct FmTicketSale
{
    qint16 first = 0;
    qint64 value = 0;
    quint8 second = 0; // 0 marks a record that is skipped
};
QByteArray fmTmDayRep(const std::vector<FmTicketDay> &days);           // 9-byte records
QByteArray fmTmRedGrp(const std::vector<FmReductionGroup> &groups);    // 41-byte records
QByteArray fmTmReduct(const std::vector<FmReduction> &reductions);     // 48-byte records
QByteArray fmTmSale(const std::vector<FmTicketSale> &sales);           // 9-byte records

// A whole fiscal memory of one device form: entries are appended in order, record
// bodies are laid out one after another in RECDATA.DAT with their addresses
// computed, certificates go into a little-endian CERT.DAT.
class FmBuilder
{
public:
    FmBuilder(quint32 mapId, quint32 layout, quint64 flags);

    FmBuilder &ecr(const FmEcrData &data); // replaces the default identity
    // The offset the certificate gets in CERT.DAT.
    quint32 certificate(quint8 type, const QByteArray &der);
    FmBuilder &fiscalization(quint32 date, const FmFiscalization &record);
    // A daily report; with `withSales` the SALE.DAT items its counters ask for
    // (receipts, voided receipts, invoices, voided invoices, in that order).
    FmBuilder &daily(quint32 date, quint16 number, const FmDaily &record, bool withSales = true);
    // Any entry with the given body (none for types without one).
    FmBuilder &event(quint32 date, quint8 type, const QByteArray &body = QByteArray(), quint16 number = 0);
    FmBuilder &sale(const FmSaleItem &item);

    int entryCount() const { return int(m_entries.size()); }
    int saleCount() const { return int(m_sales.size()); }

    QByteArray recIdx() const;
    QByteArray recData() const { return m_recData; }
    QByteArray certDat() const { return m_cert.bytes(); }
    QByteArray ecrData() const { return fmEcrData(m_ecr); }
    QByteArray saleDat() const { return fmSaleDat(m_sales); }

private:
    quint32 m_layout;
    quint64 m_flags;
    FmEcrData m_ecr;
    std::vector<FmIndexEntry> m_entries;
    QByteArray m_recData;
    CertDatWriter m_cert;
    std::vector<FmSaleItem> m_sales;
    quint32 m_saleSerial = 0;
};

} // namespace testkit
