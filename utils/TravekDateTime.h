#pragma once

#include "r7utils_export.h"

#include <QDateTime>
#include <QString>

// The cash registers' date-time: seconds since 2000-01-01 00:00:00 in device
// (local) time, in 32 bits. Its calendar makes every fourth year a leap year,
// 2100 included, exactly as the devices count.
class R7UTILS_EXPORT TravekDateTime
{
public:
    enum Format {
        DateTimeNoSec = 0, // "2024-03-01;14:25"
        Date = 1,          // "2024-03-01"
        TimeNoSec = 2,     // "14:25"
        ShortDate = 4,     // "01-03-24"
    };

    TravekDateTime() = default;
    TravekDateTime(quint32 value)
        : m_value(value)
    {
    }

    bool operator<=(const TravekDateTime &other) const { return m_value <= other.m_value; }
    bool operator>=(const TravekDateTime &other) const { return m_value >= other.m_value; }

    quint32 value() const { return m_value; }
    // The broken-down fields as a local QDateTime.
    QDateTime toDateTime() const;
    // One of the Format values; any other number gives an empty text.
    QString toString(int format) const;

    // Sets `result` and returns true when the fields form a time of 2000-2098;
    // otherwise leaves it unchanged.
    static bool toTime(TravekDateTime &result, unsigned year, unsigned month, unsigned day, unsigned hour,
        unsigned minute, unsigned second);

private:
    quint32 m_value = 0;
};
