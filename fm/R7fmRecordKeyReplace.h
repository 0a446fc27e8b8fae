#pragma once

#include "R7fmCertificatesDatabase.h"
#include "R7fmRecordBase.h"

#include <QByteArray>

class QIODevice;
class QTextStream;

// A replacement of the device's public key: where its new certificate sits in
// CERT.DAT and of which type. keyValue is not stored in the body.
class R7FM_EXPORT R7fmRecordKeyReplace : public R7fmRecordBase
{
public:
    R7fmRecordKeyReplace();

    unsigned int offset() const;
    R7fmCertificatesDatabase::certTypes certType() const;
    QByteArray keyValue() const;
    void setOffset(const unsigned int &offset);
    void setCertType(const R7fmCertificatesDatabase::certTypes &type);
    void setKeyValue(const QByteArray &value);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    unsigned int m_offset = 0xFFFFFFFF;
    R7fmCertificatesDatabase::certTypes m_certType = R7fmCertificatesDatabase::certEmpty;
    QByteArray m_keyValue;
};

// Stored: offset (4 bytes), then certificate type (1 byte).
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordKeyReplace &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordKeyReplace &record);
