/*
 * Represents a moment as whole seconds since 2000-01-01 00:00:00 together with its calendar
 * fields. Construction from a count goes through breakup(), which derives the fields; construction
 * from fields goes through combine(), which derives the count. A value does not record whether it
 * is UTC or local time, so the caller has to know. Conversion to local time adds an offset from a
 * table of daylight-saving changes built at compile time, and the formatters print either the
 * fields as held or fields shifted by that offset.
 */
#include "datePresented.h"

#include "CivilCalendar.h"

#include <QChar>
#include <QTime>

#include <ctime>
#include <limits>

namespace {

using R7Civil::civilFromDays;
using R7Civil::daysFromCivil;
using R7Civil::kDays1970To2000;

constexpr qint64 kSecondsPerDay = 86400;

// The first second that no longer breaks up: 10000-01-01 00:00:00.
constexpr quint64 kFieldLimit = quint64(daysFromCivil(10000, 1, 1) - kDays1970To2000) * kSecondsPerDay;

struct Transition
{
    qint64 instant; // seconds since 2000-01-01 00:00:00 UTC
    quint16 offset; // seconds east of UTC from this instant on
};

constexpr int kFirstTableYear = 2000;
// Two changes a year for 99 years, so the table covers 2000 to 2098.
constexpr int kTransitionCount = 198;

struct TransitionTable
{
    Transition entries[kTransitionCount];
};

// The EU rule: last Sunday of the month at 01:00 UTC.
constexpr qint64 lastSundayAt0100(int year, unsigned month)
{
    // The day before the first of the next month, which works for months 1 to 11; the table needs
    // 3 and 10.
    const qint64 lastDay = daysFromCivil(year, month + 1, 1) - 1;
    // Steps back to Sunday, weekday 0. 2000-03-31 is a Friday, so 5 days go and leave 26 March,
    // day 85 from the epoch: 85 * 86400 + 3600 = 7347600, the first value asserted below.
    const qint64 sunday = lastDay - R7Civil::weekdayFromDays(lastDay);
    return (sunday - kDays1970To2000) * kSecondsPerDay + 3600;
}

constexpr TransitionTable buildTransitions()
{
    TransitionTable table {};
    for (int i = 0; i < kTransitionCount / 2; ++i) {
        const int year = kFirstTableYear + i;
        // Even entries start summer time and odd ones end it; getTimeZone() relies on this pairing
        // to index by year.
        table.entries[2 * i] = Transition { lastSundayAt0100(year, 3), 7200 };
        table.entries[2 * i + 1] = Transition { lastSundayAt0100(year, 10), 3600 };
    }
    return table;
}

// Constant-initialised, so it is ready before any other library's static
// initialisers can ask for an offset.
constexpr TransitionTable kTransitions = buildTransitions();

static_assert(kTransitions.entries[0].instant == 7347600 && kTransitions.entries[0].offset == 7200);
static_assert(kTransitions.entries[1].instant == 26096400 && kTransitions.entries[1].offset == 3600);
static_assert(kTransitions.entries[196].instant == 3100294800);
static_assert(kTransitions.entries[197].instant == 3118438800);

quint64 saturatingAdd(quint64 a, quint64 b)
{
    // Compares with the room left above b, because a + b would already have wrapped.
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // Division in C++ rounds toward zero, so one is taken off when there is a remainder and the
    // signs differ: -1 / 12 gives -1, while -12 / 12 stays -1.
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Exactly `width` decimal digits of a value known to fit them.
void putDigits(char *out, int value, int width)
{
    // Fills from the right. A negative value would give characters that are not digits, so callers
    // check the range first.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

datePresented::datePresented() = default;

datePresented::datePresented(quint64 seconds)
    : m_seconds(seconds)
{
    breakup();
}

datePresented::datePresented(const QDate &date)
{
    *this = date;
}

datePresented::datePresented(const QDateTime &dateTime)
{
    *this = dateTime;
}

// Months count from 0, as in std::tm: January is 0 and December 11.
datePresented::datePresented(int year, int month, int day, int hour, int minute, int second)
{
    setFields(year, month, day, hour, minute, second);
}

datePresented::datePresented(const datePresented &other)
    : m_seconds(other.m_seconds)
{
    // The fields are derived anew, not copied, so a copy is normalised: a source set to month 12
    // of 2023 gives month 0 of 2024.
    breakup();
}

datePresented &datePresented::operator=(const datePresented &other)
{
    m_seconds = other.m_seconds;
    breakup();
    return *this;
}

datePresented &datePresented::operator=(const QDate &date)
{
    // QDate counts months from 1. A null QDate yields year 0, month -1 and day 0; combine() turns
    // that into count 0, while the fields stay as given and print as 0000-00-00.
    setFields(date.year(), date.month() - 1, date.day(), 0, 0, 0);
    return *this;
}

datePresented &datePresented::operator=(const QDateTime &dateTime)
{
    // Date and time are taken as the QDateTime shows them, with no conversion between time zones.
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    setFields(date.year(), date.month() - 1, date.day(), time.hour(), time.minute(), time.second());
    return *this;
}

void datePresented::setFields(int year, int month, int day, int hour, int minute, int second)
{
    m_fields.year = year;
    m_fields.month = month;
    m_fields.day = day;
    m_fields.hour = hour;
    m_fields.minute = minute;
    m_fields.second = second;
    combine();
}

datePresented datePresented::from_offset_time2000(quint32 seconds)
{
    return datePresented(quint64(seconds));
}

int datePresented::year() const
{
    return m_fields.year;
}

datePresented::Fields datePresented::fieldsOf(quint64 seconds)
{
    Fields f;
    // Counts from the year 10000 on all show as 9999-12-31 23:59:59, though m_seconds keeps its
    // real value.
    if (seconds >= kFieldLimit) {
        f.year = 9999;
        f.month = 11;
        f.day = 31;
        f.hour = 23;
        f.minute = 59;
        f.second = 59;
        return f;
    }
    // For 90061 seconds the rest is 3661 and the day number 1, which gives 2000-01-02 01:01:01.
    const auto rest = int(seconds % kSecondsPerDay);
    const R7Civil::Date date = civilFromDays(qint64(seconds / kSecondsPerDay) + kDays1970To2000);
    f.year = int(date.year);
    f.month = int(date.month) - 1;
    f.day = int(date.day);
    f.hour = rest / 3600;
    f.minute = rest % 3600 / 60;
    f.second = rest % 60;
    return f;
}

void datePresented::breakup()
{
    m_fields = fieldsOf(m_seconds);
}

void datePresented::combine()
{
    // 64-bit throughout: every int field value gives an exact sum, far from overflow.
    const qint64 carry = floorDiv(m_fields.month, 12);
    // Month 14 of 2023 has carry 1 and becomes month 2, March 2024; month -1 has carry -1 and
    // becomes December of the year before.
    const qint64 year = qint64(m_fields.year) + carry;
    const auto month = unsigned(qint64(m_fields.month) - carry * 12);
    // The day is added as a distance from the first of the month, so day 0 is the last day of the
    // previous month and day 32 runs into the next. Only the count is normalised; m_fields is not
    // touched.
    const qint64 days = daysFromCivil(year, month + 1, 1) - kDays1970To2000 + (qint64(m_fields.day) - 1);
    const qint64 total = days * kSecondsPerDay + qint64(m_fields.hour) * 3600 + qint64(m_fields.minute) * 60
        + qint64(m_fields.second);
    // Before the epoch there is no fiscal time: such a bound means "from the start".
    m_seconds = total < 0 ? 0 : quint64(total);
}

void datePresented::ResetToMidnight()
{
    // Changes the fields first and lets combine() recount; calling breakup() instead would restore
    // the old time from m_seconds.
    m_fields.hour = 0;
    m_fields.minute = 0;
    m_fields.second = 0;
    combine();
}

void datePresented::SetToEndDay()
{
    m_fields.hour = 23;
    m_fields.minute = 59;
    m_fields.second = 59;
    combine();
}

datePresented datePresented::Now()
{
    // Uses the host's time zone through localtime_r, not the transition table. The resulting count
    // is of local wall-clock seconds, so adding an offset to it again would shift it twice.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return datePresented(local.tm_year + 1900, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec);
}

datePresented datePresented::NowUTC()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    return datePresented(utc.tm_year + 1900, utc.tm_mon, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

quint16 datePresented::getTimeZone(const datePresented &value)
{
    // Year 2024 gives index 48, its March entry, with the October entry at 49. Years outside the
    // table get offset 0.
    const qint64 index = 2 * (qint64(value.m_fields.year) - kFirstTableYear);
    if (index < 0 || index + 1 >= kTransitionCount)
        return 0;
    const Transition &start = kTransitions.entries[index];
    const Transition &end = kTransitions.entries[index + 1];
    // Both winter parts of a year take the offset of its October entry, so January also gets 3600
    // although that entry lies later in the year.
    if (value.m_seconds < quint64(start.instant) || value.m_seconds > quint64(end.instant))
        return end.offset;
    return start.offset;
}

datePresented datePresented::UTCtoLocal() const
{
    return datePresented(saturatingAdd(m_seconds, getTimeZone(*this)));
}

datePresented datePresented::LocalToUTC() const
{
    const quint16 offset = getTimeZone(*this);
    // The count is unsigned, so a plain subtraction would wrap to a huge value near the epoch:
    // 1800 less 3600 is held at 0.
    return datePresented(m_seconds < offset ? quint64(0) : m_seconds - offset);
}

int datePresented::dayCompare(const datePresented &a, const datePresented &b)
{
    // Beyond the field limit every value reads as the same last day.
    const quint64 dayA = qMin(a.m_seconds, kFieldLimit - 1) / kSecondsPerDay;
    const quint64 dayB = qMin(b.m_seconds, kFieldLimit - 1) / kSecondsPerDay;
    // Whole days are compared, whatever the time: 86399 and 86400 are one second apart but give
    // -1.
    return dayA < dayB ? -1 : (dayA > dayB ? 1 : 0);
}

datePresented operator+(const datePresented &value, const quint16 &seconds)
{
    return datePresented(saturatingAdd(value.GetTicks(), seconds));
}

QString datePresented::dateText(const Fields &f)
{
    const qint64 month = qint64(f.month) + 1;
    // Keeps putDigits() within its widths. Month 0 is let through for the fields of a null date;
    // other values take the slower path below, where the widths are minimums.
    if (f.year >= 0 && f.year <= 9999 && month >= 0 && month <= 99 && f.day >= 0 && f.day <= 99) {
        // Lists and reports format millions of these: no QString::arg here.
        char text[10];
        putDigits(text, f.year, 4);
        text[4] = '-';
        putDigits(text + 5, int(month), 2);
        text[7] = '-';
        putDigits(text + 8, f.day, 2);
        return QString::fromLatin1(text, sizeof text);
    }
    return padded(f.year, 4) + QLatin1Char('-') + padded(month, 2) + QLatin1Char('-') + padded(f.day, 2);
}

QString datePresented::timeText(const Fields &f, bool withSeconds)
{
    if (f.hour >= 0 && f.hour <= 99 && f.minute >= 0 && f.minute <= 99 && f.second >= 0 && f.second <= 99) {
        char text[8];
        putDigits(text, f.hour, 2);
        text[2] = ':';
        putDigits(text + 3, f.minute, 2);
        text[5] = ':';
        putDigits(text + 6, f.second, 2);
        // A length of 5 drops the colon and the seconds already written; the buffer has no
        // terminator, so the length must be passed.
        return QString::fromLatin1(text, withSeconds ? 8 : 5);
    }
    QString text = padded(f.hour, 2) + QLatin1Char(':') + padded(f.minute, 2);
    if (withSeconds)
        text += QLatin1Char(':') + padded(f.second, 2);
    return text;
}

datePresented::Fields datePresented::localFieldsOf(const datePresented &value)
{
    // Count 0 is shown unshifted as 2000-01-01 00:00:00, unlike UTCtoLocal(), which would make it
    // 01:00:00.
    if (value.m_seconds == 0)
        return fieldsOf(0);
    return fieldsOf(saturatingAdd(value.m_seconds, getTimeZone(value)));
}

QString datePresented::FormatISOUTCDate(const datePresented &value)
{
    return dateText(value.m_fields);
}

QString datePresented::FormatISOUTCTime(const datePresented &value)
{
    return timeText(value.m_fields, true);
}

QString datePresented::FormatISOUTCTimeNoSec(const datePresented &value)
{
    return timeText(value.m_fields, false);
}

QString datePresented::FormatISOUTCDateTimeNoSec(const datePresented &value)
{
    return dateText(value.m_fields) + QLatin1Char(' ') + timeText(value.m_fields, false);
}

QString datePresented::FormatISOUTCDateTimeZulu(const datePresented &value)
{
    // The suffix is fixed, since the class holds whole seconds, and nothing is converted, so the
    // value must already be in UTC.
    return dateText(value.m_fields) + QLatin1Char('T') + timeText(value.m_fields, true) + QLatin1String(".000Z");
}

QString datePresented::FormatISODate() const
{
    return FormatISOUTCDate(*this);
}

QString datePresented::FormatISODateTimeNoSec() const
{
    return FormatISOUTCDateTimeNoSec(*this);
}

QString datePresented::FormatISOTime() const
{
    return FormatISOUTCTime(*this);
}

QString datePresented::FormatISOLocalDate() const
{
    return dateText(localFieldsOf(*this));
}

QString datePresented::FormatISOLocalDateTimeNoSec() const
{
    // Both parts come from one shifted set of fields, so the date follows when the offset crosses
    // midnight: 23:30 UTC in January prints as 00:30 on the next day.
    const Fields f = localFieldsOf(*this);
    return dateText(f) + QLatin1Char(' ') + timeText(f, false);
}

QString datePresented::FormatISOLocalTime() const
{
    return timeText(localFieldsOf(*this), true);
}
