// A quint64 and six ints from the input through every way into the fiscal time
// stamp and out of it: each input must finish at once, with no undefined behaviour.
#include "datePresented.h"

#include <cstdint>
#include <cstring>

namespace {

// Cuts the input into a 64-bit count and six ints, builds time stamps from them in several ways
// and runs each through the same set of conversions. The cutting advances the caller's pointer and
// size; a short input leaves the missing bytes zero, so 10 bytes fill the count and two bytes of
// the first int.
template<typename T>
T take(const uint8_t *&data, size_t &size)
{
    T value {};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void exercise(const datePresented &value)
{
    // Volatile, so the compiler can't discard the calls whose results are otherwise unused. Being
    // unsigned, the sum may wrap without undefined behaviour of its own.
    volatile size_t sink = 0;
    datePresented copy(value);
    copy.breakup();
    copy.combine();
    sink += datePresented::getTimeZone(value);
    sink += value.UTCtoLocal().GetTicks() + value.LocalToUTC().GetTicks();
    sink += (value + quint16(65535)).GetTicks();
    sink += datePresented::FormatISOUTCDate(value).size() + datePresented::FormatISOUTCTime(value).size()
        + datePresented::FormatISOUTCTimeNoSec(value).size() + datePresented::FormatISOUTCDateTimeNoSec(value).size()
        + datePresented::FormatISOUTCDateTimeZulu(value).size();
    sink += value.FormatISODate().size() + value.FormatISODateTimeNoSec().size() + value.FormatISOTime().size()
        + value.FormatISOLocalDate().size() + value.FormatISOLocalDateTimeNoSec().size()
        + value.FormatISOLocalTime().size();
    sink += unsigned(datePresented::dayCompare(value, copy) + 1) + value.year();
    datePresented day(value);
    day.ResetToMidnight();
    day.SetToEndDay();
    sink += day.GetTicks() + (value < day) + (value <= day) + (value == day);
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto seconds = take<quint64>(data, size);
    int fields[6];
    // The ints are passed on without clamping, so negative and huge date parts reach the
    // constructor.
    for (int &f : fields)
        f = take<int32_t>(data, size);

    exercise(datePresented(seconds));
    // Keeps only the low 32 bits of the count, while the call above takes all 64.
    exercise(datePresented::from_offset_time2000(quint32(seconds)));
    exercise(datePresented(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
    const datePresented unset;
    exercise(unset);
    return 0;
}
