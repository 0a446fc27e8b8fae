#pragma once

#include "R7fmRecordBase.h"

#include <QString>

#include <vector>

class QIODevice;
class QTextStream;

// The fiscalisation record: taxpayer and device data, the VAT rates from then
// on, and the CERT.DAT offsets of the device's TLS and JSON-signing certificates.
class R7FM_EXPORT R7fmRecordFiscalize : public R7fmRecordBase
{
public:
    R7fmRecordFiscalize();
    R7fmRecordFiscalize(const R7fmRecordFiscalize &other);
    // Copies every field; the target keeps its own record type.
    R7fmRecordFiscalize &operator=(const R7fmRecordFiscalize &other);
    ~R7fmRecordFiscalize() override;

    QString nip() const;
    QString inventoryNo() const;
    QString serialNo() const;
    QString currency() const;
    QString checksum() const;
    QString postalCode() const;
    QString city() const;
    QString street() const;
    QString number() const;
    QString room() const;
    QString post() const;
    QString name() const;
    QString cpdUrl() const;
    QString updateUrl() const;
    unsigned int tlsOffset() const;
    unsigned int jsonOffset() const;
    unsigned short workMode() const;
    unsigned short counterMode() const;
    unsigned short vat(int i) const; // letter index 0..6, unchecked
    std::vector<unsigned short> vatTab() const;

    void setNip(const QString &value);
    void setInventoryNo(const QString &value);
    void setSerialNo(const QString &value);
    void setCurrency(const QString &value);
    void setChecksum(const QString &value);
    void setPostalCode(const QString &value);
    void setCity(const QString &value);
    void setStreet(const QString &value);
    void setNumber(const QString &value);
    void setRoom(const QString &value);
    void setPost(const QString &value);
    void setName(const QString &value);
    void setCpdUrl(const QString &value);
    void setUpdateUrl(const QString &value);
    void setTlsOffset(const unsigned int &value);
    void setJsonOffset(const unsigned int &value);
    void setWorkMode(const unsigned short &value);
    void setCounterMode(const unsigned short &value);
    void setVat(int i, const unsigned short &code);

    QJsonObject toJson() const override;
    // Needs "type" and "ptu"; sets the numbers and texts before it checks that
    // "ptu" is an array.
    bool fromJson(const QJsonObject &obj) override;

private:
    QString m_nip;
    QString m_inventoryNo;
    QString m_serialNo;
    QString m_currency;
    QString m_checksum;
    QString m_postalCode;
    QString m_city;
    QString m_street;
    QString m_number;
    QString m_room;
    QString m_post;
    QString m_name;
    QString m_cpdUrl;
    QString m_updateUrl;
    unsigned int m_tlsOffset = 0;
    unsigned int m_jsonOffset = 0;
    unsigned short m_workMode = 0;
    unsigned short m_counterMode = 0;
    unsigned short m_vat[7] = {};
};

// Reads the 836-byte stored form.
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordFiscalize &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordFiscalize &record);
