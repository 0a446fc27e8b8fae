#pragma once

#include "R7fmRecordBase.h"

#include <QString>

class QIODevice;
class QTextStream;

// A firmware update: the new version and its SHA-256 digest.
class R7FM_EXPORT R7fmRecordFirmwareUpdate : public R7fmRecordBase
{
public:
    R7fmRecordFirmwareUpdate();

    QString version() const;
    // 64 lower-case hex digits when read from a device.
    QString sha256() const;
    void setVersion(const QString &version);
    void setSha256(const QString &sha256);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    QString m_version;
    QString m_sha256;
};

R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordFirmwareUpdate &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordFirmwareUpdate &record);
