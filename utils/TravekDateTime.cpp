/*
 * Converts between a 32-bit count of seconds since 2000 and calendar fields. breakDown() does the
 * splitting for both toDateTime() and toString(), and toTime() is its inverse for the years it
 * accepts. Both directions rest on the same leap rule and month table, so these must change
 * together.
 */
#include "TravekDateTime.h"

#include <QChar>

namespace {

constexpr quint32 kSecondsPerDay = 86400;
constexpr quint32 kDaysPer4Years = 4 * 365 + 1;
constexpr unsigned kDaysBefore[2][12] = {
    { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 },
    { 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 },
};
constexpr unsigned kMonthLength[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

bool isLeap(unsigned year)
{
    return year % 4 == 0;
}

struct Fields
{
    unsigned year, month, day, hour, minute, second;
};

// Four-year cycles starting with a leap year: no loop, the same result as
// subtracting whole years one by one.
Fields breakDown(quint32 value)
{
    Fields f {};
    const quint32 days = value / kSecondsPerDay;
    const quint32 rest = value % kSecondsPerDay;
    unsigned year = 2000 + 4 * (days / kDaysPer4Years);
    unsigned dayOfYear = days % kDaysPer4Years;
    // The leap year comes first and has 366 days. Day 1096 of the first cycle leaves 730, so the
    // year moves on by 1 + 2 to 2003 and dayOfYear becomes 0, 1 January.
    if (dayOfYear >= 366) {
        dayOfYear -= 366;
        year += 1 + dayOfYear / 365;
        dayOfYear %= 365;
    }
    const unsigned *before = kDaysBefore[isLeap(year) ? 1 : 0];
    // Stops at January at the latest, as before[0] is 0. In a leap year day 60 gives March and day
    // 1 of it.
    unsigned month = 11;
    while (before[month] > dayOfYear)
        --month;
    f.year = year;
    f.month = month + 1;
    f.day = dayOfYear - before[month] + 1;
    f.hour = rest / 3600;
    f.minute = rest % 3600 / 60;
    f.second = rest % 60;
    return f;
}

QString two(unsigned v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QDateTime TravekDateTime::toDateTime() const
{
    const Fields f = breakDown(m_value);
    return QDateTime(QDate(int(f.year), int(f.month), int(f.day)), QTime(int(f.hour), int(f.minute), int(f.second)),
        Qt::LocalTime);
}

QString TravekDateTime::toString(int format) const
{
    const Fields f = breakDown(m_value);
    const QString year = QStringLiteral("%1").arg(f.year, 4, 10, QLatin1Char('0'));
    switch (format) {
    case DateTimeNoSec:
        return QStringLiteral("%1-%2-%3;%4:%5").arg(year, two(f.month), two(f.day), two(f.hour), two(f.minute));
    case Date:
        return QStringLiteral("%1-%2-%3").arg(year, two(f.month), two(f.day));
    case TimeNoSec:
        return QStringLiteral("%1:%2").arg(two(f.hour), two(f.minute));
    case ShortDate:
        return QStringLiteral("%1-%2-%3").arg(two(f.day), two(f.month), two(f.year % 100));
    default:
        return QString();
    }
}

bool TravekDateTime::toTime(TravekDateTime &result, unsigned year, unsigned month, unsigned day, unsigned hour,
    unsigned minute, unsigned second)
{
    if (year < 2000 || year > 2098 || month < 1 || month > 12 || hour >= 24 || minute >= 60 || second >= 60)
        return false;
    const unsigned monthLength = kMonthLength[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    if (day < 1 || day > monthLength)
        return false;
    // 2000 is set apart because year - 2001 would wrap as unsigned. For 2005 the sum is 1825 + 1 +
    // 1 = 1827, counting the leap days of 2000 and 2004.
    const quint32 daysBeforeYear = year == 2000 ? 0 : (year - 2000) * 365 + (year - 2001) / 4 + 1;
    const quint32 days = daysBeforeYear + kDaysBefore[isLeap(year) ? 1 : 0][month - 1] + day - 1;
    // The last second of 2098 gives 3124223999, which fits 32 unsigned bits but not a signed int.
    result.m_value = ((days * 24 + hour) * 60 + minute) * 60 + second;
    return true;
}
