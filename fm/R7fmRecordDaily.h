#pragma once

#include "R7fmRecordBase.h"

#include "R7DeviceDescription.h"
#include "datePresented.h"

#include "BcdCore.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class QTextStream;

// A daily report: the day's sale totals per VAT letter, the document and event
// counters, the sale period and the report's signature. Its stored form depends
// on the device's fiscal-memory layout and flags, so a record is always built
// for the device it is read from.
class R7FM_EXPORT R7fmRecordDaily : public R7fmRecordBase
{
public:
    R7fmRecordDaily(R7DeviceDescription::layoutTypes layout, unsigned long long flags);
    R7fmRecordDaily(const R7fmRecordDaily &other);
    // Copies every field; the target keeps its own record type.
    R7fmRecordDaily &operator=(const R7fmRecordDaily &other);
    ~R7fmRecordDaily() override;

    // The number of bytes the stored form of this layout and these flags takes.
    int storedSize() const;

    unsigned short receiptsCount() const;
    unsigned short receiptsVoidedCount() const;
    unsigned short invoices() const;
    unsigned short invoicesVoidedCount() const;
    unsigned short pharmacyQuotes() const;
    unsigned short tickets() const;
    unsigned short ticketsInternational() const;
    unsigned short ticketsNoPTU() const;
    unsigned short ticketsNormal() const;
    unsigned short ticketsReducedNoSurch() const;
    unsigned short ticketsReducedWithSurch() const;
    unsigned int lastNonfiscalNo() const;
    unsigned int emergenciesCount() const;
    unsigned int userEventsCount() const;
    unsigned int onlineEnevtsCount() const;
    unsigned int failedUploads() const;
    unsigned int changes() const;
    // Letter index 0..6, unchecked.
    tBcdVal totalizers(int i) const;
    tBcdVal totalizersFV(int i) const;
    tBcdVal totalizersPh(int i) const;
    tBcdVal voidedValue() const;
    tBcdVal voidedFVValue() const;
    tBcdVal total() const;
    const tBcdVal *totalNoPTU() const;
    datePresented startSale() const;
    datePresented endSale() const;
    QByteArray sign() const;
    R7DeviceDescription::layoutTypes layout() const;
    unsigned long long flags() const;

    void setReceiptsCount(const unsigned short &value);
    void setReceiptsVoidedCount(const unsigned short &value);
    void setInvoices(const unsigned short &value);
    void setInvoicesVoidedCount(const unsigned short &value);
    void setPharmacyQuotes(const unsigned short &value);
    void setTickets(const unsigned short &value);
    void setTicketsInternational(const unsigned short &value);
    void setTicketsNoPTU(unsigned short value);
    void setTicketsNormal(unsigned short value);
    void setTicketsReducedNoSurch(unsigned short value);
    void setTicketsReducedWithSurch(unsigned short value);
    void setLastNonfiscalNo(const unsigned int &value);
    void setEmergenciesCount(const unsigned int &value);
    void setUserEventsCount(const unsigned int &value);
    void setOnlineEnevtsCount(const unsigned int &value);
    void setFailedUploads(const unsigned int &value);
    void setChanges(const unsigned int &value);
    void setTotalizers(int i, const tBcdVal &value);
    void setTotalizersFV(int i, const tBcdVal &value);
    void setTotalizersPh(int i, const tBcdVal &value);
    void setVoidedValue(const tBcdVal &value);
    void setVoidedFVValue(const tBcdVal &value);
    void setTotal(const tBcdVal &value);
    void setTotalNoPTU(const tBcdVal &value);
    void setStartSale(const datePresented &value);
    void setEndSale(const datePresented &value);
    void setSign(const QByteArray &value);
    // Changes the field only; nothing is re-read.
    void setLayout(const R7DeviceDescription::layoutTypes &layout);

    QJsonObject toJson() const override;
    // Needs "type", "start_sale" and "end_sale"; absent amounts stay unchanged.
    bool fromJson(const QJsonObject &obj) override;

    // Hex text over the leading bytes of *out (non-hex characters skipped); the
    // bytes past the decoded length keep their values.
    static void array2bcd(const QString &hex, tBcdVal *out);
    // The six bytes as 12 lower-case hex digits.
    static QString bcd2Array(const tBcdVal &value);
    static QString bcd2Array(const tBcdVal *value);
    // The amount with two decimals and a comma.
    static QString bcd2String(const tBcdVal &value);
    static QString bcd2String(const tBcdVal *value);

private:
    friend R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordDaily &record);

    unsigned short m_receiptsCount = 0;
    unsigned short m_receiptsVoidedCount = 0;
    tBcdVal m_totalizers[7];
    tBcdVal m_voidedValue;
    tBcdVal m_total;
    unsigned int m_lastNonfiscalNo = 0;
    datePresented m_startSale = datePresented(quint64(0));
    datePresented m_endSale = datePresented(quint64(0));
    unsigned int m_emergenciesCount = 0;
    unsigned int m_userEventsCount = 0;
    unsigned int m_onlineEnevtsCount = 0;
    unsigned int m_failedUploads = 0;
    unsigned int m_changes = 0;
    QByteArray m_sign;
    tBcdVal m_totalizersFV[7];
    tBcdVal m_voidedFVValue;
    unsigned short m_invoicesVoidedCount = 0;
    unsigned short m_invoices = 0;
    tBcdVal m_totalizersPh[7];
    unsigned short m_pharmacyQuotes = 0;
    unsigned short m_tickets = 0;
    unsigned short m_ticketsInternational = 0;
    unsigned short m_ticketsNoPTU = 0;
    unsigned short m_ticketsNormal = 0;
    unsigned short m_ticketsReducedNoSurch = 0;
    unsigned short m_ticketsReducedWithSurch = 0;
    tBcdVal m_totalNoPTU;
    R7DeviceDescription::layoutTypes m_layout;
    unsigned long long m_flags;
};

// Reads the stored form of the record's own layout and flags: 346, 402, 416, 446
// or 460 bytes.
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordDaily &record);
// Sale times are shown in Polish local time.
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordDaily &record);
