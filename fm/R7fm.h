#pragma once

#include "r7fm_export.h"

#include "R7DeviceDescription.h"
#include "R7fmCertificatesDatabase.h"
#include "datePresented.h"

#include "BcdCore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTextStream;
class R7DeviceDescriptionCatalog;
class R7fmRecordBase;
class R7fmRecordFiscalize;

// The in-memory model of one device's fiscal memory: its index of records with
// the decoded bodies, its certificates, the device's description and identity,
// and the sale summaries and ticket data attached after construction.
//
// No locks: a model is built and changed in one thread, then may be read by
// another while nobody changes it. Every const member is read-only.
class R7FM_EXPORT R7fm
{
public:
    // The record type of an index entry. Unscoped (callers compare it with ints)
    // with a fixed underlying type, so every index byte and every JSON number is a
    // valid value.
    enum recTypes : int {
        recDaily = 0,
        recFiscalize = 1,
        recClearRam = 2,
        recPTU = 3,
        recReadOnly = 4,
        recCurrency = 5,
        recDataTransferConfig = 6,
        recAddress = 7,
        recFirmwareUpdate = 8,
        recUpdateFailed = 9,
        recService = 10,
        recProtMemChange = 11,
        recVerifierErase = 12,
        recUpdateSource = 13,
        recDateChange = 14,
        recKeyReplace = 15,
        recTechInspection = 16,
        recProtMemVerifyError = 17,
        recPowerFailure = 18,
        recNumberingLoss = 19,
        recDataVerifyError = 20,
        recProtMemFull = 21,
        recFiscalMemFull = 22,
        recPrinterDisconnected = 23,
        recCustomerDisplayDisconnected = 24,
        recNoPublicKey = 25,
        recRecordingBlocked = 26,
        recEmergency = 27,
        recNone = 255
    };

    // One row of the event table.
    struct R7FMEventTypes
    {
        int id;
        int validity;
        QString name;
    };

    // One index entry. Copying an entry shares its record.
    struct R7fmIdx
    {
        datePresented date = datePresented(quint64(0));
        quint16 number = 0xFFFF;
        quint32 address = 0xFFFFFFFF;
        recTypes type = recNone;
        std::shared_ptr<R7fmRecordBase> record;

        // An entry can be passed where its time stamp is expected.
        operator const datePresented &() const { return date; }
    };

    // One item of SALE.DAT.
    struct R7FMSaleItem
    {
        quint8 type = 0; // 0 receipt, 1 voided receipt, 2 invoice, 3 voided invoice
        tBcdVal value;
        QString sign; // the document hash, 40 upper-case hex digits
    };

    // A TMSALE.DAT record reached from a ticket day entry.
    struct R7FMTicketSale
    {
        tBcdVal value;
        qint16 first = 0;
        quint8 second = 0;
    };

    // A TMDAYREP.DAT record with the ticket sales it points to.
    struct R7FMTicketDay
    {
        qint16 first = 0;
        qint16 second = 0;
        quint32 saleOffset = 0;
        quint8 saleCount = 0;
        std::vector<R7FMTicketSale> sales;
    };

    // A used TMREDGRP.DAT record.
    struct R7FMReductionGroup
    {
        quint8 id = 0;
        QString name;
    };

    // A used TMREDUCT.DAT record.
    struct R7FMReduction
    {
        quint8 id = 0;
        quint8 extra = 0;
        QString name;
        tBcdVal value;
    };

    using const_iterator = std::vector<R7fmIdx>::const_iterator;

    // An empty, invalid model bound to a catalogue (which may be null).
    explicit R7fm(R7DeviceDescriptionCatalog *catalog = nullptr);
    // Builds the model from the four FMEM files. Never throws: the outcome is read
    // with isValid(), errorsDetected() and the log. The catalogue is only read.
    R7fm(const QByteArray &recidx, const QByteArray &recdata, const QByteArray &cert, const QByteArray &ecrData,
        R7DeviceDescriptionCatalog *catalog);
    // Copies share the records; the copy is valid exactly when its index is not empty.
    R7fm(const R7fm &other);
    R7fm &operator=(const R7fm &other);
    virtual ~R7fm();

    // Iteration and positions.
    const_iterator cbegin() const;
    const_iterator cend() const;
    int pos(const const_iterator &it) const;
    const R7fmIdx &operator[](quint64 position) const; // unchecked
    const R7fmIdx *recordAtPos(int position) const;    // null outside the index
    int fmRecordsCount() const;
    quint64 size() const;
    std::vector<R7fmIdx> &indexes();

    // Searches by type.
    int nextOfType(recTypes type, int position) const;
    int lastOfType(recTypes type) const;
    bool hasRd() const;
    bool isFiscal() const;
    bool isEnd() const;
    bool searchNextOfType(const_iterator &it, QSet<recTypes> types) const;
    bool searchPrevOfType(const_iterator &it, QSet<recTypes> types) const;
    bool searchLastOfType(const_iterator &it, QSet<recTypes> types) const;

    // Whole model.
    std::shared_ptr<R7fmRecordFiscalize> fiscalized() const;
    int getWorkmode() const;
    bool isValid() const;
    QString errorsDetected() const;
    QString getUniq() const;
    QString getUniqRaw() const;
    void setUniq(const QString &uniq);
    QString getFactoryNumber() const;
    QString getFmChksum() const;
    quint32 getDeviceId() const;
    // Stores the id and, with a catalogue set, takes this device's description
    // from it. The catalogue is never changed: an unknown id gives the default
    // description.
    void setDeviceId(quint32 id);
    // Stores the pointer only; this device's description is not refreshed.
    void setCatalog(R7DeviceDescriptionCatalog *catalog);
    R7DeviceDescription getThisDevice() const;
    R7fmCertificatesDatabase &getCertificates();
    const R7fmCertificatesDatabase &getCertificates() const;
    void setFromOther(R7fm *other);

    // Sale summaries and ticket files.
    bool addSale(const QByteArray &saleDat);
    const std::vector<R7FMSaleItem> &getSaleItems() const;
    std::vector<R7FMSaleItem> &saleItems();
    const std::vector<int> &getSaleToRD() const;
    // Assigns the sale items to the daily reports that closed them, from scratch.
    void updateSaleToRD();
    bool addTickets(const std::vector<QByteArray> &files);
    const std::vector<R7FMTicketDay> &getTicketDays() const;
    const std::vector<R7FMReductionGroup> &getReductionGroups() const;
    const std::vector<R7FMReduction> &getReductions() const;

    // JSON form of the index and the sale items.
    QJsonObject toJson() const;
    bool fromJson(const QJsonObject &obj);

    // Names.
    static QString recTypeToString(recTypes type);
    static QString getEventName(int id);
    static int getEventValidity(int id);
    static std::vector<R7FMEventTypes> getEventTypes();
    static int getMaxEventId();
    static QString getCategoryName(int category);
    // The upper-case report text of an event for this model's device.
    QString eventToText(int id, bool blocking, bool plural = false) const;
    QString eventToLongText(int id) const;

protected:
    // For models built by other means than the FMEM files, which decide
    // themselves when they hold usable data.
    void setValid(bool valid);

private:
    void parseECR(const QByteArray &bytes);
    void parseIndexes(const QByteArray &bytes);
    void parseRecords(const QByteArray &bytes);
    void lookUpThisDevice();

    std::vector<R7fmIdx> m_index;
    R7fmCertificatesDatabase m_certificates;
    R7DeviceDescription m_thisDevice;
    std::vector<R7FMSaleItem> m_saleItems;
    std::vector<int> m_saleToRD;
    std::vector<R7FMTicketDay> m_ticketDays;
    std::vector<R7FMReductionGroup> m_reductionGroups;
    std::vector<R7FMReduction> m_reductions;
    bool m_valid = false;
    QStringList m_errors;
    QString m_uniq;
    quint32 m_deviceId = 0;
    QString m_fmChksum;
    QString m_factoryNumber;
    R7DeviceDescriptionCatalog *m_catalog = nullptr;
};

// The index listing of a model (not its records) for logs.
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fm &fm);
