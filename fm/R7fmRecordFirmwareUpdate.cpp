/*
 * Moves a version text and a digest between the device's stored form, JSON and a text dump. Device
 * reads use the public setters, while fromJson writes the fields directly. The digest is held as
 * text, so JSON and the dump pass it on unchanged.
 */
#include "R7fmRecordFirmwareUpdate.h"

#include "R7fmIo.h"

#include <QIODevice>
#include <QTextStream>

R7fmRecordFirmwareUpdate::R7fmRecordFirmwareUpdate()
    : R7fmRecordBase(R7fm::recFirmwareUpdate)
{
}

QString R7fmRecordFirmwareUpdate::version() const
{
    return m_version;
}

QString R7fmRecordFirmwareUpdate::sha256() const
{
    return m_sha256;
}

void R7fmRecordFirmwareUpdate::setVersion(const QString &version)
{
    m_version = version;
}

// Stored as given: neither length nor letter case is checked.
void R7fmRecordFirmwareUpdate::setSha256(const QString &sha256)
{
    m_sha256 = sha256;
}

QJsonObject R7fmRecordFirmwareUpdate::toJson() const
{
    QJsonObject obj = R7fmRecordBase::toJson();
    obj.insert(QStringLiteral("class"), QStringLiteral("2dc553e9"));
    obj.insert(QStringLiteral("hash"), m_sha256);
    obj.insert(QStringLiteral("version"), m_version);
    return obj;
}

bool R7fmRecordFirmwareUpdate::fromJson(const QJsonObject &obj)
{
    // A missing key is refused before either of the two fields is touched.
    if (!R7fmRecordBase::fromJson(obj) || !r7fm::hasKeys(obj, { "hash", "version" }))
        return false;
    m_sha256 = r7fm::jsonText(obj, QStringLiteral("hash"));
    m_version = r7fm::jsonText(obj, QStringLiteral("version"));
    return true;
}

QIODevice &operator>>(QIODevice &device, R7fmRecordFirmwareUpdate &record)
{
    // The version field, 64 wide, precedes the 32-byte digest, so these two reads can't change
    // places.
    record.setVersion(r7fm::readText(device, 64));
    record.setSha256(r7fm::readDigest(device, 32));
    return device;
}

QTextStream &operator<<(QTextStream &stream, const R7fmRecordFirmwareUpdate &record)
{
    stream << ">>BEGIN R7fmRecordFirmwareUpdate\n"
           << "  Version     : " << record.version() << "\n"
           << "  SHA         : " << record.sha256() << "\n"
           << "<<END R7fmRecordFirmwareUpdate";
    return stream;
}
