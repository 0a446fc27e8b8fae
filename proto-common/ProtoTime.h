#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace travek_proto {

// Milliseconds of a steady clock, truncated to 32 bits: request ages are
// 32-bit tick differences and wrap like the device's tick count.
uint32_t TickCountMs();

// Whole seconds since 1970-01-01 00:00 UTC.
int64_t UnixTimeNow();

// Local "YYYY-MM-DD hh:mm:ss " (with the trailing space) of the debug lines.
std::string LocalTimePrefix();

// Local calendar date of now.
void LocalDate(int &year, int &month, int &day);

} // namespace travek_proto
