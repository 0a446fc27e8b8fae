/*
 * Supplies a steady tick for intervals and wall-clock time for stamps and dates.
 */
#include "ProtoTime.h"

#include <chrono>
#include <cstdio>

namespace travek_proto {

uint32_t TickCountMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The tick wraps after about 49.7 days; unsigned differences survive it: 5 - 0xFFFFFFFB is 10.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int64_t UnixTimeNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}

static std::tm localNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmv{};
    // Fills the caller's struct, so threads that log at the same time share no static buffer.
    localtime_r(&t, &tmv);
    return tmv;
}

std::string LocalTimePrefix()
{
    const std::tm tmv = localNow();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d ", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

void LocalDate(int &year, int &month, int &day)
{
    const std::tm tmv = localNow();
    year = tmv.tm_year + 1900;
    month = tmv.tm_mon + 1;
    day = tmv.tm_mday;
}

} // namespace travek_proto
