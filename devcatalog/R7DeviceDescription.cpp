/*
 * Constructs, copies and moves the record of one device model. The virtual mark is derived from
 * the fiscal-memory layout only in the constructor with arguments; copies and moves carry the
 * stored mark over as it is. The moves list the members by hand, so a new field must be added to
 * both, while the defaulted copies pick it up themselves.
 */
#include "R7DeviceDescription.h"

R7DeviceDescription::R7DeviceDescription() = default;

R7DeviceDescription::R7DeviceDescription(quint64 flags, quint32 deviceType, quint32 eclayout, quint32 fmlayout,
                                         bool isOnline, int trivialType, const QString &comment,
                                         QString displayName, quint32 brand)
    : m_flags(flags)
    , m_deviceType(deviceType)
    , m_eclayout(eclayout)
    , m_fmlayout(fmlayout)
    , m_isOnline(isOnline)
    , m_isVirtual(fmlayout == LayoutVirtual)
    , m_trivialType(trivialType)
    , m_brand(brand)
    , m_comment(comment)
    , m_displayName(std::move(displayName))
{
}

R7DeviceDescription::R7DeviceDescription(const R7DeviceDescription &other) = default;

// After the move the source still holds its old numbers and key; only its strings must not be
// relied on.
R7DeviceDescription::R7DeviceDescription(R7DeviceDescription &&other) noexcept
    : m_flags(other.m_flags)
    , m_deviceType(other.m_deviceType)
    , m_eclayout(other.m_eclayout)
    , m_fmlayout(other.m_fmlayout)
    , m_isOnline(other.m_isOnline)
    , m_isVirtual(other.m_isVirtual)
    , m_trivialType(other.m_trivialType)
    , m_brand(other.m_brand)
    , m_comment(std::move(other.m_comment))
    , m_displayName(std::move(other.m_displayName))
    , m_key(other.m_key)
{
}

R7DeviceDescription &R7DeviceDescription::operator=(const R7DeviceDescription &other) = default;

R7DeviceDescription &R7DeviceDescription::operator=(R7DeviceDescription &&other) noexcept
{
    // Without this check, assigning an object to itself would move its strings onto themselves.
    if (this == &other)
        return *this;
    m_flags = other.m_flags;
    m_deviceType = other.m_deviceType;
    m_eclayout = other.m_eclayout;
    m_fmlayout = other.m_fmlayout;
    m_isOnline = other.m_isOnline;
    m_isVirtual = other.m_isVirtual;
    m_trivialType = other.m_trivialType;
    m_brand = other.m_brand;
    m_comment = std::move(other.m_comment);
    m_displayName = std::move(other.m_displayName);
    m_key = other.m_key;
    return *this;
}

R7DeviceDescription::~R7DeviceDescription() = default;
