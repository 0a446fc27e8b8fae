#pragma once

#include "r7devcatalog_export.h"

#include "PublicKey.h"

#include <QString>

// One device model: capability flags, device type, journal and fiscal-memory
// layouts, online and virtual marks, device-kind mask, brand, comment,
// display name and public key. A plain value; it interprets nothing itself.
class R7DEVCATALOG_EXPORT R7DeviceDescription
{
public:
    // Layout numbers carried by eclayout() and fmlayout().
    enum layoutTypes : quint32 {
        LayoutClassic = 0,
        LayoutExtended = 1,
        LayoutVirtual = 2, // the layout of the virtual device
    };

    R7DeviceDescription();
    // isVirtual is (fmlayout == 2); the key stays empty.
    R7DeviceDescription(quint64 flags, quint32 deviceType, quint32 eclayout, quint32 fmlayout, bool isOnline,
                        int trivialType, const QString &comment, QString displayName, quint32 brand);
    R7DeviceDescription(const R7DeviceDescription &other);
    // Moves the two strings and copies the rest, the key included.
    R7DeviceDescription(R7DeviceDescription &&other) noexcept;
    R7DeviceDescription &operator=(const R7DeviceDescription &other);
    R7DeviceDescription &operator=(R7DeviceDescription &&other) noexcept;
    ~R7DeviceDescription();

    quint64 flags() const { return m_flags; }
    quint32 deviceType() const { return m_deviceType; }
    quint32 eclayout() const { return m_eclayout; }
    quint32 fmlayout() const { return m_fmlayout; }
    bool isOnline() const { return m_isOnline; }
    bool isVirtual() const { return m_isVirtual; }
    int trivialType() const { return m_trivialType; }
    int getTrivialTypeAsInt() const { return m_trivialType; }
    quint32 brand() const { return m_brand; }
    QString comment() const { return m_comment; }
    QString displayName() const { return m_displayName; }
    PublicKey key() const { return m_key; }

    // Each setter stores its own field only: setFmlayout(2) leaves isVirtual
    // as it is, and setIsVirtual leaves fmlayout.
    void setFlags(quint64 flags) { m_flags = flags; }
    void setDeviceType(quint32 deviceType) { m_deviceType = deviceType; }
    void setEclayout(quint32 eclayout) { m_eclayout = eclayout; }
    void setFmlayout(quint32 fmlayout) { m_fmlayout = fmlayout; }
    void setIsOnline(bool isOnline) { m_isOnline = isOnline; }
    void setIsVirtual(bool isVirtual) { m_isVirtual = isVirtual; }
    void setTrivialType(int trivialType) { m_trivialType = trivialType; }
    void setBrand(quint32 brand) { m_brand = brand; }
    void setComment(const QString &comment) { m_comment = comment; }
    void setDisplayName(const QString &displayName) { m_displayName = displayName; }
    void setKey(const PublicKey &key) { m_key = key; }

private:
    quint64 m_flags = 0;
    quint32 m_deviceType = 0;
    quint32 m_eclayout = 0;
    quint32 m_fmlayout = 0;
    bool m_isOnline = false;
    bool m_isVirtual = false;
    int m_trivialType = 0;
    quint32 m_brand = 0;
    QString m_comment;
    QString m_displayName;
    PublicKey m_key;
};
