#pragma once

#include <cstdint>

// Proleptic Gregorian calendar arithmetic in closed form (no loop over years),
// exact for every 64-bit day count that a caller can reach from 32-bit fields.
// Pure integer code: also usable inside a signal handler.
namespace R7Civil {

struct Date
{
    std::int64_t year;
    unsigned month; // 1-12
    unsigned day;   // 1-31
};

// Days from 1970-01-01 to the given date; month 1-12, day 1-31.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The date of a day count from 1970-01-01.
constexpr Date civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return Date { static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

// 0 = Sunday.
constexpr unsigned weekdayFromDays(std::int64_t days)
{
    return static_cast<unsigned>((days % 7 + 11) % 7);
}

constexpr std::int64_t kDays1970To2000 = 10957;

static_assert(daysFromCivil(2000, 1, 1) == kDays1970To2000);
static_assert(civilFromDays(kDays1970To2000 + 59).month == 2 && civilFromDays(kDays1970To2000 + 59).day == 29);

} // namespace R7Civil
